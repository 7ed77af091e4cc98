#pragma once

// The program's own heap: what the program's threads allocate while none of the stand-in's code
// runs on them. The program's threads are its main thread in runApplication and every thread it
// starts; the stand-in's code is every service call (Call) and kernel call. The heap has a
// budget, as the overlay's heap on the console has a size: an allocation past it ends the process.

#include <switch/types.h>

#include <cstddef>

namespace nxhost::heap {

/** What the program holds on the heap now, and the most it has held at once, in bytes. */
struct Use {
    u64 bytes = 0;
    u64 peakBytes = 0;
};

/**
 * Whether this process counts the program's heap. Programs linked with nxhost_heap_counter do
 * (velkorhost_program brings it), except under AddressSanitizer, whose own checks of new and
 * delete the counter's would replace.
 */
bool counted();

/** Nothing but zeros unless counted(). */
Use programUse();

/**
 * What the rest of the process holds through new: the stand-in's code on any thread and the
 * front end's own threads. Blocks that the rest gets from malloc are not in it. Zeros unless
 * counted().
 */
Use standInUse();

/**
 * The budget unless the console's configuration says otherwise (ConsoleConfig::heapLimit): an
 * overlay's loader gives it a heap of a few MiB beside the running game, and 4 MiB is a figure
 * that an overlay fitting in it keeps to.
 */
inline constexpr u64 DefaultBudget = u64(4) << 20;

/** The most the program may hold at once, in bytes; enforced only where counted(). */
u64 budget();
/** Booting a console sets it; @p bytes must not be 0. */
void setBudget(u64 bytes);

/** Room for "18,446,744,073,709,551,615 bytes" and its end. */
inline constexpr size_t SizeTextCapacity = 40;
/**
 * @p bytes as messages write a budget: "4 MiB", "512 KiB", else "1,500,000 bytes". Allocates
 * nothing, so that the counter can say it while ending the process.
 */
void formatSize(u64 bytes, char (&out)[SizeTextCapacity]);

/** Whether the calling thread is the program's. */
bool onProgramThread();

/** Makes the calling thread the program's, or not, while it lives. */
class ProgramThread {
public:
    explicit ProgramThread(bool program = true);
    ~ProgramThread();
    ProgramThread(const ProgramThread&) = delete;
    ProgramThread& operator=(const ProgramThread&) = delete;

private:
    bool m_previous;
};

namespace detail {
extern constinit thread_local bool tl_programThread;
extern constinit thread_local u32 tl_standInDepth;
}  // namespace detail

/** The stand-in's own code on the calling thread: what it allocates meanwhile is not the program's. */
class StandInCode {
public:
    StandInCode() noexcept { detail::tl_standInDepth++; }
    ~StandInCode() { detail::tl_standInDepth--; }
    StandInCode(const StandInCode&) = delete;
    StandInCode& operator=(const StandInCode&) = delete;
};

/* For the counter. */

/** Whether a block allocated now, on the calling thread, is the program's. */
inline bool programAllocates() { return detail::tl_programThread && detail::tl_standInDepth == 0; }
/**
 * Counts @p bytes more as the program's, before they are allocated. Past the budget it does not
 * return: it ends the process as the console ends an overlay whose heap is spent (the fatal-error
 * path and its status), after a line on stderr naming the budget, the request and the peak.
 */
void take(size_t bytes);
/** Counts @p bytes that the program held before and holds again, whatever the budget. */
void allocated(size_t bytes);
void released(size_t bytes);
void standInAllocated(size_t bytes);
void standInReleased(size_t bytes);
/** The counter is linked in: counted() says so. */
void startCounting();

}  // namespace nxhost::heap
