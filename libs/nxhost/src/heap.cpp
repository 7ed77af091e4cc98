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
}  // namespace

bool counted() { return g_counted.load(std::memory_order_relaxed); }

Use programUse() {
    return Use{g_bytes.load(std::memory_order_relaxed), g_peak.load(std::memory_order_relaxed)};
}

bool onProgramThread() { return detail::tl_programThread; }

ProgramThread::ProgramThread(bool program) : m_previous(detail::tl_programThread) {
    detail::tl_programThread = program;
}

ProgramThread::~ProgramThread() { detail::tl_programThread = m_previous; }

void allocated(size_t bytes) {
    const u64 now = g_bytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    u64 peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void released(size_t bytes) { g_bytes.fetch_sub(bytes, std::memory_order_relaxed); }

void startCounting() { g_counted.store(true, std::memory_order_relaxed); }

}  // namespace nxhost::heap
