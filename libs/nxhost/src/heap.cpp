// The program's heap figures; libs/nxhost/counter/heap_counter.cpp feeds them.
#include "nxhost/heap.hpp"

#include <atomic>

namespace nxhost::heap {

namespace detail {
constinit thread_local bool tl_programThread = false;
constinit thread_local u32 tl_standInDepth = 0;
}  // namespace detail

namespace {
std::atomic<bool> g_counted{false};
std::atomic<u64> g_bytes{0};
std::atomic<u64> g_peak{0};
std::atomic<u64> g_standInBytes{0};
std::atomic<u64> g_standInPeak{0};

// Adds n and then lifts the peak to the new total if that is higher. With 100 bytes held, a peak
// of 120 and n=50, now is 150 and the peak becomes 150. A failed exchange reloads seen, so the
// loop ends as soon as another thread has stored a peak at least as high.
void add(std::atomic<u64>& bytes, std::atomic<u64>& peak, size_t n) {
    const u64 now = bytes.fetch_add(n, std::memory_order_relaxed) + n;
    u64 seen = peak.load(std::memory_order_relaxed);
    while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
}
}  // namespace

bool counted() { return g_counted.load(std::memory_order_relaxed); }

Use programUse() {
    return Use{g_bytes.load(std::memory_order_relaxed), g_peak.load(std::memory_order_relaxed)};
}

Use standInUse() {
    return Use{g_standInBytes.load(std::memory_order_relaxed), g_standInPeak.load(std::memory_order_relaxed)};
}

bool onProgramThread() { return detail::tl_programThread; }

// Keeps the flag it replaces, so that scopes can nest; each must end on the thread that made it,
// innermost first.
ProgramThread::ProgramThread(bool program) : m_previous(detail::tl_programThread) {
    detail::tl_programThread = program;
}

ProgramThread::~ProgramThread() { detail::tl_programThread = m_previous; }

void allocated(size_t bytes) { add(g_bytes, g_peak, bytes); }

// The peak stays as it was. The total is unsigned, so bytes must have been counted by allocated()
// before.
void released(size_t bytes) { g_bytes.fetch_sub(bytes, std::memory_order_relaxed); }

void standInAllocated(size_t bytes) { add(g_standInBytes, g_standInPeak, bytes); }

void standInReleased(size_t bytes) { g_standInBytes.fetch_sub(bytes, std::memory_order_relaxed); }

void startCounting() { g_counted.store(true, std::memory_order_relaxed); }

}  // namespace nxhost::heap
