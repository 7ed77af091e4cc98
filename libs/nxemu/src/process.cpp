// The process: made from the image as the loader maps it, run on its main thread, read and
// written as the kernel does, and ended through the fatal end when the program crashes.
#include "process.hpp"

#include <unicorn/unicorn.h>

#include <cstdio>
#include <cstring>

#include "nxhost/console.hpp"
#include "nxhost/fatal.hpp"
#include "nxhost/kernel.hpp"
#include "nxhost/trace.hpp"
#include "nxserve/server.hpp"

namespace nxemu {

namespace {
constexpr u64 HeapGranule = 0x200000;
/** How many system calls a crash report lists. */
constexpr size_t RecentCalls = 12;

// For an NRO this makes text and ro AliasCode and data AliasCodeData.
MemState stateOf(const Segment& s) {
    return (s.permission & PermWrite) ? MemState::AliasCodeData : MemState::AliasCode;
}
}  // namespace

// The order matters: the address space is given the CPU, the start-up entries carry the heap's
// size and the main thread's handle, and the thread's context is set up once its argument is
// known.
Process::Process(const Image& image, const std::vector<std::string>& args) : m_image(image) {
    setUpCpu();
    m_memory = std::make_unique<AddressSpace>(m_cpu, m_cpuMutex);
    loadImage();

    // The heap the loader gives: the budget, in the kernel's granules.
    const u64 budget = nxhost::Console::made() != nullptr ? nxhost::Console::get().config().heapLimit
                                                           : nxhost::heap::DefaultBudget;
    // Rounds up, so a budget of 0x200001 gives 0x400000. All of it is mapped at once, and the
    // program starts with its heap at the limit.
    m_heapLimit = (budget + HeapGranule - 1) / HeapGranule * HeapGranule;
    m_heapHost = m_memory->allocate(m_heapLimit);
    m_memory->map(layout::HeapStart, m_heapLimit, MemState::Heap, PermReadWrite, m_heapHost);
    m_heapSize = m_heapLimit;

    u8* stack = m_memory->allocate(layout::MainStackSize);
    m_memory->map(layout::MainStackTop - layout::MainStackSize, layout::MainStackSize, MemState::Stack, PermReadWrite,
                  stack);

    // The image's entry is an offset, 0 for an NRO, whose code then starts at ImageBase itself.
    m_main = makeThread(layout::ImageBase + image.entry, 0, layout::MainStackTop, nxhost::MainThreadPriority, 0);
    m_main->started = true;
    m_main->argument = writeStartupEntries(args, m_main->handle);
    initContext(*m_main);
}

// The saved contexts and the address space go before the CPU is closed. The reset is explicit
// because members are destroyed only after this body, when the CPU would already be gone.
Process::~Process() {
    for (auto& t : m_threads) {
        if (t->context != nullptr) uc_context_free(t->context);
    }
    if (m_freshContext != nullptr) uc_context_free(m_freshContext);
    m_memory.reset();
    if (m_cpu != nullptr) uc_close(m_cpu);
}

// One host block backs the whole image, so a segment lies at the same offset in it as in the
// program's memory. The copy goes through the host pointer, so a read-only segment can be filled
// too. Memory beyond a segment's bytes is not written here.
void Process::loadImage() {
    u8* host = m_memory->allocate(m_image.size);
    for (const Segment& s : m_image.segments) {
        std::memcpy(host + s.offset, s.bytes.data(), s.bytes.size());
        m_memory->map(layout::ImageBase + s.offset, s.memorySize, stateOf(s), s.permission, host + s.offset);
    }
}

// An empty read succeeds whatever the address. Otherwise the whole range must be there, or nothing
// is copied.
bool Process::read(u64 address, void* out, u64 size) {
    if (size == 0) return true;
    const u8* p = m_memory->host(address, size);
    if (p == nullptr) return false;
    std::memcpy(out, p, size);
    return true;
}

bool Process::write(u64 address, const void* data, u64 size) {
    if (size == 0) return true;
    u8* p = m_memory->host(address, size, true);
    if (p == nullptr) return false;
    std::memcpy(p, data, size);
    return true;
}

// The test and the making take no lock of their own, so the caller must hold serverMutex() even
// for the first call.
nxserve::Server& Process::server() {
    if (m_server == nullptr) m_server = std::make_unique<nxserve::Server>();
    return *m_server;
}

// Has its own lock, so it needs neither the process's nor the server's. The oldest line goes once
// there are more than RecentCalls.
void Process::noteCall(const std::string& line) {
    std::lock_guard lk(m_recentMutex);
    m_recentCalls.push_back(line);
    if (m_recentCalls.size() > RecentCalls) m_recentCalls.pop_front();
}

void Process::crash(Result result, const std::string& what) {
    char head[160];
    nxhost::formatFatalResult(head, sizeof head, result);
    std::string report = head;
    // And as the console's error screen shows it.
    char code[16];
    // Module 1 with description 106 gives 2001-0106. A module is at most 511 and a description at
    // most 8191, so the code fits the buffer.
    std::snprintf(code, sizeof code, "%04u-%04u", 2000 + R_MODULE(result), R_DESCRIPTION(result));
    report += "console binary: " + what + " (error " + code + ")\n";
    std::lock_guard lk(m_recentMutex);
    if (m_recentCalls.empty()) {
        report += "no system call before it\n";
    } else {
        report += "the last system calls, the latest last:\n";
        for (const std::string& call : m_recentCalls) report += "  " + call + "\n";
    }
    nxhost::endFatally(report.c_str());
}

}  // namespace nxemu
