#pragma once

// What the kernel's files share: its threads as it schedules them and as the program made them,
// what a thread waits for on the real clock, and the calling thread's own.

#include <pthread.h>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <vector>

#include "nxhost/kernel.hpp"

namespace nxhost {

inline constexpr u64 Forever = UINT64_MAX;

inline u64 addSaturating(u64 a, u64 b) {
    return b > Forever - a ? Forever : a + b;
}

/** What a thread waits for at a kernel call on the real clock; whatever is unset is not waited for. */
struct RealWait {
    bool active = false;
    const Handle* events = nullptr;
    s32 count = 0;
    u64 deadline = Forever;
    const Mutex* mutex = nullptr;
    Handle join = 0;
};

struct Kernel::SimThread {
    u64 id = 0;
    std::condition_variable cv;
    bool finished = false;
    bool blocked = false;  // waiting at a kernel call
    bool queued = false;   // in the run queue
    u64 deadline = Forever;
    // Where it runs on the console, for frame waits.
    Handle handle = 0;  // 0: an attached thread
    int priority = MainThreadPriority;
    int cpuid = DefaultCore;
    bool program = false;
    bool reportedBusy = false;
    RealWait waiting;  // read by frame waits; written under the kernel's lock
};

/** Notes what the calling thread waits for while it lives; made and ended under the kernel's lock. */
class WaitNote {
public:
    WaitNote(Kernel::SimThread* t, const RealWait& w) : m_thread(t) {
        if (m_thread != nullptr) m_thread->waiting = w;
    }
    ~WaitNote() {
        if (m_thread != nullptr) m_thread->waiting = RealWait{};
    }
    WaitNote(const WaitNote&) = delete;
    WaitNote& operator=(const WaitNote&) = delete;

private:
    Kernel::SimThread* m_thread;
};

/** Where a simulated thread's stack starts and how deep it may go; the thread's own to write. */
struct StackWatch {
    uintptr_t top = 0;
    size_t limit = 0;  // 0: not watched
    Handle handle = 0;
    std::atomic<size_t> deepest{0};
};

struct Kernel::ThreadObj {
    ThreadInfo info;
    ThreadFunc entry = nullptr;
    void* arg = nullptr;
    SimThread* sim = nullptr;
    pthread_t os{};
    bool osRunning = false;  // a host thread to join
    bool program = false;    // started by the program: what it allocates is the program's
    StackWatch stack;
    std::vector<SimThread*> joiners;

    ThreadInfo snapshot() const {
        ThreadInfo out = info;
        out.stackUsed = stack.deepest.load(std::memory_order_relaxed);
        return out;
    }
    void joinOs() {
        if (osRunning) pthread_join(os, nullptr);
        osRunning = false;
    }
};

/** The simulated thread the calling host thread is, if any. */
extern constinit thread_local Kernel::SimThread* tl_self;

}  // namespace nxhost
