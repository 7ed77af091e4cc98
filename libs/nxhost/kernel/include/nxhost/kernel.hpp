#pragma once

#include <switch/kernel.h>
#include <switch/result.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nxhost {

enum class ClockMode {
    /** Waits and sleeps take wall-clock time. */
    Real,
    /**
     * One simulated thread runs at a time; the others wait at kernel calls.
     * Time stands still while a thread runs and jumps to the earliest
     * deadline once every thread waits, so runs are reproducible.
     */
    Virtual,
};

/** What threadCreate was asked for, and how much of its stack the thread used; recorded for inspection. */
struct ThreadInfo {
    Handle handle = 0;
    size_t stackSize = 0;
    bool stackProvided = false;
    int priority = 0;
    int cpuid = 0;
    bool started = false;
    bool finished = false;
    /** The deepest its own code went below its entry at a system call, in bytes. */
    size_t stackUsed = 0;
};

/**
 * A simulated thread's host stack is the size it asked for plus this reserve, which holds what
 * the console keeps elsewhere: the host C library's thread block and thread-local storage at the
 * top of the stack, the stand-in's own service implementations (on the console the kernel's, or
 * a few small library frames), and what the sanitizers add to every frame (AddressSanitizer's
 * red zones around locals, ThreadSanitizer's shadow bookkeeping).
 */
inline constexpr size_t HostStackReserve = 512 * 1024;

/**
 * What the console's system library itself may use of a thread's stack below a call, e.g. the
 * copy of a 769-byte path that every file-system call makes.
 */
inline constexpr size_t LibraryStackAllowance = 1024;

/**
 * AddressSanitizer puts a red zone around every local, so the same frames take more stack than
 * on the console: the depth limit grows by this factor in such builds.
 */
#if defined(__SANITIZE_ADDRESS__)
inline constexpr size_t SanitizerStackFactor = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr size_t SanitizerStackFactor = 4;
#else
inline constexpr size_t SanitizerStackFactor = 1;
#endif
#else
inline constexpr size_t SanitizerStackFactor = 1;
#endif

/** The process's main thread runs at this priority, on the process's default core (cpuid -2). */
inline constexpr int MainThreadPriority = 0x2C;
inline constexpr int DefaultCore = -2;

/**
 * How long a frame wait holds, at most, on the real clock for a thread that does not come to a
 * wait: long enough for any host scheduler to run a starved thread, short enough that a thread
 * busy for good slows the display rather than hanging it.
 */
inline constexpr std::chrono::milliseconds FrameHoldCap{1000};

/** How often frame waits held for another thread, and how often the cap let one go without it. */
struct FrameHolds {
    u64 held = 0;
    u64 capped = 0;
};

/**
 * The simulated kernel: threads, events, waits, mutexes and the clock.
 * All state sits behind one lock; in virtual mode that lock also carries
 * the baton that decides which simulated thread may run.
 */
class Kernel {
public:
    static Kernel& get();

    /** Forgets every object and restarts the clock at 0. No thread may be alive. */
    void reset(ClockMode mode);
    ClockMode mode() const { return m_mode; }

    /** Nanoseconds since the last reset, on the configured clock. */
    u64 nowNs();

    /**
     * Makes the calling OS thread a simulated thread (the process's main
     * thread). In virtual mode it takes the baton; there must be no other
     * running simulated thread.
     */
    void attachCurrentThread();
    /** Ends the calling thread's life as a simulated thread. */
    void detachCurrentThread();
    bool currentThreadAttached() const;

    /* Events. */
    Handle createEvent(bool autoclear);
    /**
     * Makes waits that @p event ends frame waits (the display's vertical sync). On the console the
     * program's other threads on the waiter's core, at its priority or above, run while it waits
     * and keep the core until they wait again; so on the real clock such a wait, once signalled,
     * returns only after every such thread that was due by then (running, or its wait over) has
     * come to its next wait, or after FrameHoldCap. The virtual clock runs due threads first
     * anyway.
     */
    void makeFrameEvent(Handle event);
    Result signal(Handle event);
    Result clear(Handle event);
    void close(Handle handle);
    bool isSignalled(Handle event);

    /**
     * Waits for one of @p handles. @p clear[i] resets that event when the
     * wait consumes it. Returns 0 with *index set, or the time-out result.
     * With @p asKernel the wait is the console kernel's own: it clears only
     * what @p clear names, so an auto-clearing event stays signalled until
     * the program resets it (the system library's auto-clear is a reset).
     */
    Result wait(const Handle* handles, const bool* clear, s32 count, u64 timeoutNs, s32* index,
                bool asKernel = false);
    void sleep(s64 ns);

    /* Threads. */
    Result createThread(Handle* out, ThreadFunc entry, void* arg, bool stackProvided, size_t stackSize,
                        int priority, int cpuid);
    Result startThread(Handle thread);
    Result joinThread(Handle thread);
    Result closeThread(Handle thread);
    /**
     * The threads not closed yet; and the latest MaxClosedThreads of those closed since the last
     * reset, the oldest first (a program started again and again would otherwise leave its
     * threads' records behind each time).
     */
    std::vector<ThreadInfo> threads();
    std::vector<ThreadInfo> closedThreads();
    static constexpr size_t MaxClosedThreads = 256;

    /**
     * Notes how deep the calling simulated thread is in its stack at a system call. A thread that
     * goes deeper than the stack it was created with (less what the system library needs below
     * the call) ends the process, as it would fault on the console.
     */
    static void noteStackDepth(const char* op);

    /* Mutexes over a word of user memory. */
    void lock(Mutex* m);
    bool tryLock(Mutex* m);
    void unlock(Mutex* m);

    /**
     * Signals @p event every periodNum / periodDen nanoseconds (a fraction, so
     * that 60 Hz does not drift), first one period from now.
     */
    int addPeriodicSignal(u64 periodNum, u64 periodDen, Handle event);
    void removePeriodicSignal(int id);

    FrameHolds frameHolds();
    /** For tests: how long a frame wait holds at most (FrameHoldCap until the next reset). */
    void setFrameHoldCap(std::chrono::nanoseconds cap);
    /**
     * For tests: called each time a frame wait starts holding for another thread, with the
     * kernel's lock held (it must not call the kernel). Cleared by reset.
     */
    void onFrameHold(std::function<void()> hook);

    struct SimThread;

private:
    Kernel() = default;
    ~Kernel();

    struct EventObj {
        bool signalled = false;
        bool autoclear = false;
        bool frame = false;
        std::vector<SimThread*> waiters;
    };
    struct ThreadObj;
    struct Periodic {
        int id;
        u64 periodNum;
        u64 periodDen;
        u64 ticks;  // ticks fired so far
        u64 startNs;
        Handle event;
        u64 nextDue() const;
    };

    using Lock = std::unique_lock<std::mutex>;

    SimThread* self() const;
    u64 nowLocked() const;
    void firePeriodicsLocked(u64 now);
    EventObj* event(Handle h);
    ThreadObj* thread(Handle h);
    void wakeWaitersLocked(std::vector<SimThread*>& waiters);
    void makeRunnableLocked(SimThread* t);
    void passBatonLocked();
    void waitForBatonLocked(Lock& lk, SimThread* t);
    void advanceTimeLocked();
    void blockLocked(Lock& lk, u64 deadline);
    bool owedLocked(const SimThread* t, u64 since);
    SimThread* owedBeforeLocked(const SimThread* waiter, u64 since);
    void holdFrameLocked(Lock& lk, SimThread* waiter);
    void startTickerLocked();
    void stopTicker(Lock& lk);
    void tickerMain();
    void threadMain(ThreadObj* obj);
    /** Drops a finished thread that nothing refers to any more. */
    void forgetLocked(SimThread* t);
    [[noreturn]] void abortWith(const std::string& why);

    std::mutex m_mutex;
    std::condition_variable m_changed;  // real mode: any state change
    std::condition_variable m_settled;  // real mode: a thread came to a wait or ended
    ClockMode m_mode = ClockMode::Real;
    u64 m_virtualNow = 0;
    std::chrono::steady_clock::time_point m_realStart = std::chrono::steady_clock::now();
    Handle m_nextHandle = 1;
    std::map<Handle, EventObj> m_events;
    std::map<Handle, std::unique_ptr<ThreadObj>> m_threads;
    std::deque<ThreadInfo> m_closedThreads;
    std::vector<std::unique_ptr<SimThread>> m_simThreads;  // the simulated threads not finished, or not closed yet
    std::map<Mutex*, std::vector<SimThread*>> m_mutexWaiters;
    std::vector<Periodic> m_periodics;
    int m_nextPeriodicId = 1;
    u64 m_nextSimId = 1;

    // Virtual mode: the baton.
    SimThread* m_running = nullptr;
    std::deque<SimThread*> m_runQueue;

    // Real mode: the thread that fires periodic signals.
    std::thread m_ticker;
    bool m_tickerStop = false;

    // Real mode: frame waits.
    FrameHolds m_frameHolds;
    std::chrono::nanoseconds m_frameHoldCap = FrameHoldCap;
    std::function<void()> m_frameHoldHook;
};

}  // namespace nxhost
