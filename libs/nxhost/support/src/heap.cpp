// The program's heap figures and its budget; libs/nxhost/counter/heap_counter.cpp feeds them.
#include "nxhost/heap.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "nxhost/fatal.hpp"

namespace nxhost::heap {

namespace detail {
constinit thread_local bool tl_programThread = false;
// A depth rather than a flag, so that leaving a nested StandInCode does not hand the thread back
// to the program too early.
constinit thread_local u32 tl_standInDepth = 0;
}  // namespace detail

namespace {
std::atomic<bool> g_counted{false};
std::atomic<u64> g_bytes{0};
std::atomic<u64> g_peak{0};
std::atomic<u64> g_standInBytes{0};
std::atomic<u64> g_standInPeak{0};
std::atomic<u64> g_budget{DefaultBudget};

void raisePeak(std::atomic<u64>& peak, u64 now) {
    u64 seen = peak.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once this thread has stored its value or
    // another has stored one at least as high.
    while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
}

void add(std::atomic<u64>& bytes, std::atomic<u64>& peak, size_t n) {
    // fetch_add returns the figure before the addition, hence the second + n.
    raisePeak(peak, bytes.fetch_add(n, std::memory_order_relaxed) + n);
}

/** @p value with a comma between every three digits, into @p out; gives its end. */
char* grouped(u64 value, char* out) {
    char digits[24];
    int count = 0;
    // Digits come out lowest first; do-while makes 0 yield one digit.
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) {
        *out++ = digits[--count];
        // The comma depends on how many digits remain: 1500000 gets one with 6 left and one with 3
        // left, giving 1,500,000.
        if (count > 0 && count % 3 == 0) *out++ = ',';
    }
    *out = '\0';
    return out;
}

[[noreturn]] void overBudget(size_t asked, u64 held) {
    // Two threads past the budget at once: the first one's line is the one, and it ends the process.
    static std::atomic<bool> ending{false};
    if (ending.exchange(true)) {
        // pause returns after a handled signal, so it is repeated until the first thread ends the
        // process.
        for (;;) pause();
    }
    char budgetText[SizeTextCapacity], askedText[32], heldText[32], peakText[32];
    formatSize(budget(), budgetText);
    grouped(asked, askedText);
    grouped(held, heldText);
    // Another thread may have counted its bytes but not yet raised the peak, so the held figure
    // can be the higher one.
    grouped(std::max(held, g_peak.load(std::memory_order_relaxed)), peakText);
    char line[256];
    std::snprintf(line, sizeof line, "fatal error: heap budget of %s exceeded: %s bytes asked with %s held (peak %s)\n",
                  budgetText, askedText, heldText, peakText);
    endFatally(line);
}
}  // namespace

bool counted() { return g_counted.load(std::memory_order_relaxed); }

Use programUse() {
    // Two separate loads: while other threads allocate, bytes can briefly exceed peakBytes.
    return Use{g_bytes.load(std::memory_order_relaxed), g_peak.load(std::memory_order_relaxed)};
}

Use standInUse() {
    return Use{g_standInBytes.load(std::memory_order_relaxed), g_standInPeak.load(std::memory_order_relaxed)};
}

u64 budget() { return g_budget.load(std::memory_order_relaxed); }

void setBudget(u64 bytes) { g_budget.store(bytes, std::memory_order_relaxed); }

void formatSize(u64 bytes, char (&out)[SizeTextCapacity]) {
    constexpr u64 KiB = 1024, MiB = KiB * KiB;
    // Zero divides evenly by everything, so it is excluded here to come out as '0 bytes'.
    if (bytes != 0 && bytes % MiB == 0) {
        std::snprintf(out, sizeof out, "%llu MiB", static_cast<unsigned long long>(bytes / MiB));
    } else if (bytes != 0 && bytes % KiB == 0) {
        std::snprintf(out, sizeof out, "%llu KiB", static_cast<unsigned long long>(bytes / KiB));
    } else {
        // At most 26 characters of grouped digits, 6 of ' bytes' and the terminator, 33 in all,
        // within SizeTextCapacity.
        std::strcpy(grouped(bytes, out), bytes == 1 ? " byte" : " bytes");
    }
}

bool onProgramThread() { return detail::tl_programThread; }

// Objects of this class nest: each restores what it found, so they must be destroyed on their own
// thread in reverse order.
ProgramThread::ProgramThread(bool program) : m_previous(detail::tl_programThread) {
    detail::tl_programThread = program;
}

ProgramThread::~ProgramThread() { detail::tl_programThread = m_previous; }

void take(size_t bytes) {
    // Checked and counted in one step: the program's threads allocate at the same time, and
    // together they must not pass the budget either.
    const u64 limit = budget();
    u64 held = g_bytes.load(std::memory_order_relaxed);
    do {
        // Subtracting avoids the overflow that held + bytes could have. With 4,194,304 allowed and
        // 4,194,000 held, 304 bytes pass and 305 do not. held can already exceed the limit, since
        // allocated() does not check it; a failed exchange reloads held and repeats the test.
        if (held > limit || bytes > limit - held) overBudget(bytes, held);
    } while (!g_bytes.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
    raisePeak(g_peak, held + bytes);
}

void allocated(size_t bytes) { add(g_bytes, g_peak, bytes); }

// The peak stays. The size must equal the one counted earlier, or the unsigned total drifts or
// wraps.
void released(size_t bytes) { g_bytes.fetch_sub(bytes, std::memory_order_relaxed); }

void standInAllocated(size_t bytes) { add(g_standInBytes, g_standInPeak, bytes); }

void standInReleased(size_t bytes) { g_standInBytes.fetch_sub(bytes, std::memory_order_relaxed); }

void startCounting() { g_counted.store(true, std::memory_order_relaxed); }

}  // namespace nxhost::heap
