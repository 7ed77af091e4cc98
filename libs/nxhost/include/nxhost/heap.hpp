#pragma once

// The program's own heap: what the program's threads allocate while none of the stand-in's code
// runs on them. The program's threads are its main thread in runApplication and every thread it
// starts; the stand-in's code is every service call (Call) and kernel call.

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
void allocated(size_t bytes);
void released(size_t bytes);
void standInAllocated(size_t bytes);
void standInReleased(size_t bytes);
/** The counter is linked in: counted() says so. */
void startCounting();

}  // namespace nxhost::heap
