// The homebrew start-up: the loader's entries that the program's start-up code reads (its main
// thread, heap, applet type, system calls, arguments, system version), on a page of the loader's.
#include <cstring>

#include "nxhost/console.hpp"
#include "process.hpp"

namespace nxemu {

namespace {

// The entries' keys and flags, as the homebrew ABI numbers them.
enum : u32 {
    EntryEndOfList = 0,
    EntryMainThreadHandle = 1,
    EntryOverrideHeap = 3,
    EntryArgv = 5,
    EntrySyscallAvailableHint = 6,
    EntryAppletType = 7,
    EntryHosVersion = 16,
    EntrySyscallAvailableHint2 = 17,
};

struct ConfigEntry {
    u32 key;
    u32 flags;
    u64 value[2];
};
static_assert(sizeof(ConfigEntry) == 24);

constexpr u32 OverlayAppletType = 3;
constexpr u64 EntriesRoom = 0x400;

/** The arguments as one string, as the loader passes them: spaces between, quotes around one with a space. */
std::string argumentString(const std::vector<std::string>& args) {
    std::string out;
    for (const std::string& a : args) {
        if (!out.empty()) out += ' ';
        if (a.find(' ') != std::string::npos) {
            out += '"' + a + '"';
        } else {
            out += a;
        }
    }
    return out;
}

}  // namespace

u64 Process::writeStartupEntries(const std::vector<std::string>& args, u32 mainHandle) {
    const std::string argv = argumentString(args);
    const u64 size = (EntriesRoom + argv.size() + 1 + PageSize - 1) & ~(PageSize - 1);
    u8* page = m_memory->allocate(size);
    m_memory->map(layout::LoaderData, size, MemState::CodeData, PermReadWrite, page);
    std::memcpy(page + EntriesRoom, argv.c_str(), argv.size() + 1);

    const nxhost::Console* console = nxhost::Console::made();
    std::vector<ConfigEntry> entries = {
        {EntryMainThreadHandle, 0, {mainHandle, 0}},
        {EntryOverrideHeap, 0, {layout::HeapStart, m_heapSize}},
        {EntryAppletType, 0, {OverlayAppletType, 0}},
        // Every system call may be tried: those not answered end the run, naming themselves.
        {EntrySyscallAvailableHint, 0, {~u64(0), ~u64(0)}},
        {EntrySyscallAvailableHint2, 0, {~u64(0), 0}},
        {EntryArgv, 0, {0, layout::LoaderData + EntriesRoom}},
    };
    if (console == nullptr || console->config().loaderPassesVersion) {
        const u32 version = console != nullptr ? console->config().firmware : 0;
        entries.push_back({EntryHosVersion, 0, {version, 0}});
    }
    entries.push_back({EntryEndOfList, 0, {0, 0}});
    static_assert(EntriesRoom >= 16 * sizeof(ConfigEntry));
    std::memcpy(page, entries.data(), entries.size() * sizeof(ConfigEntry));
    return layout::LoaderData;
}

}  // namespace nxemu
