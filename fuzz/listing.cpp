// The module scan over a listing of "/atmosphere/contents" built from the input: many entries,
// names of odd bytes and lengths (up to the longest the card holds), manifests valid or not and of
// odd sizes, files among the directories, with opening the listing or reading it failing at a
// point the input chooses. The scan lists exactly the modules whose directories it read before
// the listing stopped and whose manifests are valid, in the listing's order, and closes every
// handle it opened.
//
// Input: a control byte (how the listing fails) and the read it fails at, then entries: a kind
// byte, a length byte and the name's bytes. A kind's bit for many entries adds directories of
// made-up names instead of reading a name (once an input, as is a manifest of the largest size).
#include <orvo.hpp>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "card_files.hpp"
#include "fuzz_check.hpp"
#include "fuzz_console.hpp"
#include "gui_main.hpp"
#include "nxhost/console.hpp"
#include "nxhost/faults.hpp"
#include "nxhost/sdcard.hpp"

namespace {

constexpr const char* Contents = "/atmosphere/contents";
constexpr size_t ContentsLength = 20;
/** The longest name a directory in Contents can have, and the longest whose manifest path fits. */
constexpr size_t LongestName = 768 - ContentsLength - 1;
constexpr size_t LongestModuleName = 768 - ContentsLength - 1 - sizeof("/toolbox.json") + 1;
constexpr u64 ExcludedProgramId = 0x420000000007E51A;
constexpr size_t MaxManifestSize = 1 << 20;

/* The control byte: how the listing fails. */
enum ListingFault { NoFault = 0, OpenFails = 1, ReadFails = 2, ReadFailsFromThenOn = 3 };

/* An entry's kind byte: what the entry holds (low three bits), then flags. */
enum Holds {
    Dynamic = 0,
    Static = 1,
    NotJson = 2,
    MissingName = 3,
    Excluded = 4,
    NoManifest = 5,
    IsFile = 6,
    ManifestIsDirectory = 7,
};
constexpr uint8_t LongName = 0x08;        // the name is 700 bytes longer than the length byte says
constexpr uint8_t PrefixOfLast = 0x10;    // the name starts with the previous entry's whole name
constexpr uint8_t Padded = 0x20;          // the manifest padded with white space to an odd size (not Many's)
constexpr uint8_t PastLargest = 0x40;     // padded to the largest manifest, and one byte more with Many
constexpr uint8_t Many = 0x80;            // without PastLargest: as many made-up directories as the length byte says

struct Entry {
    std::string name;
    Holds holds;
    u64 programId;
    bool listed;  // whether a scan that reads it must list it
};

/** A valid manifest for @p e, written into @p buf. */
std::string_view manifest(char (&buf)[160], const Entry& e, bool needsReboot) {
    const int n = std::snprintf(buf, sizeof buf, R"({"tid": "%016lX", "name": "M%016lX", "requires_reboot": %s})",
                                e.programId, e.programId, needsReboot ? "true" : "false");
    return std::string_view(buf, size_t(n));
}

/** A name of any bytes the card stores: the separator, NUL and what FAT cannot hold become letters. */
std::string storable(const uint8_t* bytes, size_t n) {
    std::string name;
    for (size_t i = 0; i < n; i++) {
        const unsigned char c = bytes[i];
        const bool bad = c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' ||
                         c == '"' || c == '<' || c == '>' || c == '|';
        name += bad ? char('a' + c % 26) : char(c);
    }
    if (name == "." || name == "..") name += "x";
    return name;
}

std::string folded(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

/** A new file @p path holding @p content, in a directory that is there. */
bool newFile(FsFileSystem* fs, const char* path, std::string_view content) {
    if (R_FAILED(fsFsCreateFile(fs, path, 0, 0))) return false;
    FsFile file;
    if (R_FAILED(fsFsOpenFile(fs, path, FsOpenMode_Write | FsOpenMode_Append, &file))) return false;
    const bool written = R_SUCCEEDED(fsFileWrite(&file, 0, content.data(), content.size(), FsWriteOption_None));
    fsFileClose(&file);
    return written;
}

bool newDirectory(FsFileSystem* fs, const char* path) { return R_SUCCEEDED(fsFsCreateDirectory(fs, path)); }

/**
 * Puts @p e on the card; false if the card refused it (then it is not there). Contents is there
 * and the name is new to it, so each part is made with one call, not looked for first: with many
 * entries, looking cost more than the scan.
 */
bool put(FsFileSystem* fs, const Entry& e, uint8_t kind, size_t pad) {
    // One buffer of the library's whole path size (its calls read all of it) for both paths.
    char path[FS_MAX_PATH] = {};
    const int dirLength = std::snprintf(path, sizeof path, "%s/%s", Contents, e.name.c_str());
    char text[160];
    if (e.holds == IsFile) return newFile(fs, path, manifest(text, e, false));
    if (!newDirectory(fs, path)) return false;
    // A manifest's path would be too long: the directory alone, which the scan passes over.
    if (e.holds == NoManifest || e.name.size() > LongestModuleName) return true;
    std::snprintf(path + dirLength, sizeof path - size_t(dirLength), "/toolbox.json");
    switch (e.holds) {
        case Dynamic:
        case Static:
        case Excluded: {
            // Kept between inputs: under AddressSanitizer a new megabyte is mapped afresh each time.
            static std::string padded;
            padded = manifest(text, e, e.holds == Static);
            if (kind & PastLargest) pad = MaxManifestSize - padded.size() + ((kind & Many) ? 1 : 0);
            padded.append(pad, (kind & 1) ? '\n' : ' ');
            return newFile(fs, path, padded);
        }
        case NotJson: return newFile(fs, path, "{\"tid\": ");
        case MissingName: return newFile(fs, path, R"({"tid": "0100000000000001", "requires_reboot": false})");
        case ManifestIsDirectory: return newDirectory(fs, path);
        case NoManifest:
        case IsFile: break;
    }
    return false;
}

void addFault(const char* op, u32 occurrence, bool andAfter) {
    nxhost::FaultRule rule;
    rule.op = op;
    rule.occurrence = occurrence;
    rule.andAfter = andAfter;
    nxhost::Console::get().faults().add(rule);
}

/** The directories of Contents as the card lists them, read without faults. */
std::vector<std::string> listing(FsFileSystem* fs) {
    std::vector<std::string> names;
    FsDir dir;
    char path[FS_MAX_PATH] = {};  // the library reads a whole path buffer
    std::snprintf(path, sizeof path, "%s", Contents);
    FUZZ_CHECK(fsFsOpenDirectory(fs, path, FsDirOpenMode_ReadDirs, &dir) == 0);
    for (;;) {
        s64 count = 0;
        FsDirectoryEntry entry;
        FUZZ_CHECK(fsDirRead(&dir, &count, 1, &entry) == 0);
        if (count == 0) break;
        names.emplace_back(entry.name);
    }
    fsDirClose(&dir);
    return names;
}

fuzzsupport::FuzzConsole& listingConsole() {
    static fuzzsupport::FuzzConsole console(
        {.renderer = true}, [](FsFileSystem* fs) { FUZZ_CHECK(testsupport::makeCardDirectory(fs, Contents)); });
    return console;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::FuzzConsole& console = listingConsole();
    console.reset();

    const uint8_t control = size > 0 ? data[0] : 0;
    const u32 failAt = size > 1 ? u32(data[1]) + 1 : 1;
    size_t pos = 2;

    // The entries, each name new to the card (names differing in case only are one entry).
    // Hashed, as below: an ordered set compares a name with several, and every comparison of bytes
    // is a call that libFuzzer watches.
    std::vector<Entry> entries;
    std::unordered_set<std::string> taken;
    u64 nextId = 0x0100000000100000;
    auto add = [&](std::string name, Holds holds, uint8_t kind, size_t pad) {
        if (name.empty() || name.size() > LongestName || !taken.insert(folded(name)).second) return;
        Entry e{std::move(name), holds, holds == Excluded ? ExcludedProgramId : nextId++, false};
        e.listed = (holds == Dynamic || holds == Static) && e.name.size() <= LongestModuleName &&
                   !((kind & PastLargest) && (kind & Many));
        if (put(&console.fs, e, kind, pad)) entries.push_back(std::move(e));
    };
    // The costly entries once an input: the made-up directories, and a manifest of the largest size.
    bool bulkDone = false, largestDone = false;
    while (pos + 1 < size) {
        uint8_t kind = data[pos];
        if (kind & PastLargest) {
            if (largestDone) kind &= uint8_t(~PastLargest);
            largestDone = true;
        }
        const uint8_t length = data[pos + 1];
        pos += 2;
        const Holds holds = Holds(kind & 7);
        const size_t pad = (kind & Padded) ? size_t(length) * 61 : 0;
        if ((kind & Many) && !(kind & PastLargest)) {
            if (bulkDone) continue;
            bulkDone = true;
            for (u32 i = 0; i < length; i++) {
                char name[32];
                std::snprintf(name, sizeof name, "%c%05u", 'a' + int(i % 26), i);
                add(name, Holds((holds + i) % 8), kind & ~PastLargest, 0);
            }
            continue;
        }
        // The name's bytes, repeated to its length: a long one is 700 bytes longer.
        const size_t n = (kind & LongName) ? 700 + length : length;
        const size_t given = std::min<size_t>(length, size - pos);
        const std::string bytes = storable(data + pos, given);
        pos += given;
        std::string name;
        if ((kind & PrefixOfLast) && !entries.empty()) name = entries.back().name;
        while (!bytes.empty() && name.size() < n) name += bytes;
        if (name.size() > n) name.resize(n);
        add(storable(reinterpret_cast<const uint8_t*>(name.data()), name.size()), holds, kind, pad);
    }

    // What a scan must list: the listed entries among the directories read before a failing read.
    const std::vector<std::string> listed = listing(&console.fs);
    const ListingFault fault = ListingFault(control & 3);
    size_t read = listed.size();
    if (fault == ReadFails || fault == ReadFailsFromThenOn) read = std::min<size_t>(read, failAt - 1);
    struct Expected {
        u64 programId;
        bool needReboot;
    };
    std::vector<Expected> expected;
    if (fault != OpenFails) {
        std::unordered_map<std::string, const Entry*> byName;
        for (const Entry& e : entries) byName[e.name] = &e;
        for (size_t i = 0; i < read; i++) {
            auto it = byName.find(listed[i]);
            FUZZ_CHECK(it != byName.end() && it->second->holds != IsFile);
            if (it->second->listed) expected.push_back({it->second->programId, it->second->holds == Static});
        }
    }

    if (fault == OpenFails) addFault("fsFsOpenDirectory", 1, false);
    if (fault == ReadFails) addFault("fsDirRead", failAt, false);
    if (fault == ReadFailsFromThenOn) addFault("fsDirRead", failAt, true);

    nxhost::SdCard& sd = nxhost::Console::get().sd();
    const size_t handlesBefore = sd.openHandles();
    {
        auto gui = std::make_unique<GuiMain>();
        FUZZ_CHECK(gui->scanned() == (fault != OpenFails));
        const auto& modules = gui->modules();
        FUZZ_CHECK(modules.size() == expected.size());
        size_t i = 0;
        for (const SystemModule& m : modules) {
            char name[24];
            std::snprintf(name, sizeof name, "M%016lX", m.programId);
            FUZZ_CHECK(m.programId == expected[i].programId && m.needReboot == expected[i].needReboot);
            FUZZ_CHECK(m.listItem->getText() == name);
            i++;
        }
    }
    nxhost::Console::get().faults().clear();
    FUZZ_CHECK(sd.openHandles() == handlesBefore);
    FUZZ_CHECK(console.handlesLeft() == 0);
    console.reset();
    return 0;
}
