// The simulated kernel: the virtual or real clock, and the events, threads, mutexes and periodic
// signals the program waits on, its threads run one at a time on the virtual clock.
// Parts: events; scheduling; frame waits on the real clock; threads; mutexes; periodic signals.
#include "nxhost/kernel.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "nxhost/heap.hpp"
#include "nxhost/results.hpp"

namespace nxhost {

namespace {

// Stands for "no deadline"; being the largest value, it drops out of every std::min() over
// deadlines.
constexpr u64 Forever = UINT64_MAX;

// Stops at Forever where the sum would wrap: with a = Forever - 5 and b = 10 the result is
// Forever. A wrapped deadline would lie in the past and end the wait at once.
u64 addSaturating(u64 a, u64 b) {
    return b > Forever - a ? Forever : a + b;
}

/** What a thread waits for at a kernel call on the real clock; whatever is unset is not waited for. */
struct RealWait {
    bool active = false;
    // Borrowed from the caller of wait(), so it is good only during that call; WaitNote clears it
    // on the way out.
    const Handle* events = nullptr;
    s32 count = 0;
    u64 deadline = Forever;
    const Mutex* mutex = nullptr;
    Handle join = 0;
};

}  // namespace

// The scheduler's record of a thread, owned by m_simThreads until forgetLocked() or reset() drops
// it. On the virtual clock a thread goes on only while m_running points to its record, which is
// called the baton below.
struct Kernel::SimThread {
    u64 id = 0;
    // One for each thread, so that handing over the baton wakes just the thread that receives it.
    std::condition_variable cv;
    bool finished = false;
    bool blocked = false;  // waiting at a kernel call
    bool queued = false;   // in the run queue
    // In the time of nowLocked(); advanceTimeLocked() reads it only while blocked is set, so it
    // may be stale otherwise.
    u64 deadline = Forever;
    // Where it runs on the console, for frame waits.
    Handle handle = 0;  // 0: an attached thread
    int priority = MainThreadPriority;
    int cpuid = DefaultCore;
    bool program = false;
    bool reportedBusy = false;
    RealWait waiting;  // read by frame waits; written under the kernel's lock
};

namespace {

/** Notes what the calling thread waits for while it lives; made and ended under the kernel's lock. */
class WaitNote {
public:
    // A thread that was not attached has no record; t is then null and the note does nothing.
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

}  // namespace

/** Where a simulated thread's stack starts and how deep it may go; the thread's own to write. */
struct StackWatch {
    uintptr_t top = 0;
    size_t limit = 0;  // 0: not watched
    Handle handle = 0;
    // Atomic because snapshot() reads it from other threads while the owner updates it without the
    // kernel's lock.
    std::atomic<size_t> deepest{0};
};

// What a thread handle denotes, where SimThread is the scheduler's view of the same thread. sim
// stays null until startThread() and is borrowed from m_simThreads.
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
        // Clearing the flag makes a second call do nothing; a host thread may be joined only once.
        if (osRunning) pthread_join(os, nullptr);
        osRunning = false;
    }
};

u64 Kernel::Periodic::nextDue() const {
    // Worked out from the tick count, so rounding does not add up. With periodNum 1000000000,
    // periodDen 60 and a start at 0, the signals are due at 16666666, 33333333 and 50000000;
    // adding a rounded period three times would give 49999998.
    return startNs + (ticks + 1) * periodNum / periodDen;
}

// Null on threads the kernel does not schedule, such as the ticker. It is cleared when a thread
// finishes, before its record can be dropped.
static thread_local Kernel::SimThread* tl_self = nullptr;
static thread_local StackWatch* tl_stack = nullptr;

Kernel& Kernel::get() {
    // Never destroyed: simulated threads may still run while the process exits.
    static Kernel* kernel = new Kernel();
    return *kernel;
}

// Defined here because the owned SimThread and ThreadObj records must be complete types to be
// destroyed.
Kernel::~Kernel() = default;

void Kernel::abortWith(const std::string& why) {
    std::fprintf(stderr, "nxhost: %s\n", why.c_str());
    std::fflush(stderr);
    std::abort();
}

void Kernel::reset(ClockMode mode) {
    Lock lk(m_mutex);
    // Attached threads count too, so they must be detached first: clearing the records under a
    // live thread would leave its tl_self dangling.
    for (auto& t : m_simThreads) {
        if (!t->finished) {
            lk.unlock();
            abortWith("kernel reset while a simulated thread is alive");
        }
    }
    // The ticker belongs to the real clock. Left running, it would go on firing signals by the
    // host's time after a change to the virtual one.
    stopTicker(lk);
    // Joining with the lock held does not deadlock: threadMain() sets finished and returns within
    // one hold of the lock, so it has no further need of it.
    for (auto& [handle, obj] : m_threads) obj->joinOs();
    m_threads.clear();
    m_closedThreads.clear();
    m_events.clear();
    m_simThreads.clear();
    m_mutexWaiters.clear();
    m_periodics.clear();
    m_runQueue.clear();
    m_running = nullptr;
    m_nextHandle = 1;
    m_nextSimId = 1;
    m_virtualNow = 0;
    m_realStart = std::chrono::steady_clock::now();
    m_mode = mode;
    m_frameHolds = FrameHolds{};
    m_frameHoldCap = FrameHoldCap;
    m_frameHoldHook = nullptr;
    tl_self = nullptr;
}

u64 Kernel::nowNs() {
    Lock lk(m_mutex);
    return nowLocked();
}

u64 Kernel::nowLocked() const {
    // Computing costs no virtual time: between resets this value moves only in
    // advanceTimeLocked().
    if (m_mode == ClockMode::Virtual) return m_virtualNow;
    return u64(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - m_realStart)
                   .count());
}

Kernel::SimThread* Kernel::self() const {
    return tl_self;
}

bool Kernel::currentThreadAttached() const {
    return tl_self != nullptr && !tl_self->finished;
}

void Kernel::attachCurrentThread() {
    Lock lk(m_mutex);
    if (currentThreadAttached()) return;
    auto sim = std::make_unique<SimThread>();
    sim->id = m_nextSimId++;
    sim->program = heap::onProgramThread();
    tl_self = sim.get();
    m_simThreads.push_back(std::move(sim));
    if (m_mode == ClockMode::Virtual) {
        // If nobody holds the baton, the caller takes it and returns at once. Otherwise it queues
        // and stays in this call until its turn comes.
        if (m_running == nullptr) {
            m_running = tl_self;
        } else {
            makeRunnableLocked(tl_self);
            waitForBatonLocked(lk, tl_self);
        }
    }
}

void Kernel::detachCurrentThread() {
    Lock lk(m_mutex);
    SimThread* t = self();
    if (t == nullptr || t->finished) return;
    t->finished = true;
    tl_self = nullptr;
    m_settled.notify_all();
    // finished is already set, so passBatonLocked() does not count t as alive. The record must
    // outlast this call, since m_running still points to it.
    if (m_mode == ClockMode::Virtual && m_running == t) passBatonLocked();
    forgetLocked(t);
}

void Kernel::forgetLocked(SimThread* t) {
    // Every hand-off and every step of the clock looks at each thread kept, so a finished one
    // is dropped: a process that starts programs again and again would slow down with each.
    std::erase_if(m_simThreads, [t](const std::unique_ptr<SimThread>& kept) { return kept.get() == t; });
}

/* Events. */

Kernel::EventObj* Kernel::event(Handle h) {
    auto it = m_events.find(h);
    return it == m_events.end() ? nullptr : &it->second;
}

Kernel::ThreadObj* Kernel::thread(Handle h) {
    auto it = m_threads.find(h);
    return it == m_threads.end() ? nullptr : it->second.get();
}

Handle Kernel::createEvent(bool autoclear) {
    Lock lk(m_mutex);
    // Events and threads draw on one counter and closing gives no number back, so a stale handle
    // finds nothing rather than some other object.
    Handle h = m_nextHandle++;
    m_events[h].autoclear = autoclear;
    return h;
}

void Kernel::makeFrameEvent(Handle h) {
    Lock lk(m_mutex);
    if (EventObj* e = event(h)) e->frame = true;
}

Result Kernel::signal(Handle h) {
    Lock lk(m_mutex);
    EventObj* e = event(h);
    if (e == nullptr) return KERNELRESULT(InvalidHandle);
    e->signalled = true;
    // All waiters are woken and each checks again. With autoclear the first to run takes the
    // signal and the others go back to waiting.
    wakeWaitersLocked(e->waiters);
    return 0;
}

Result Kernel::clear(Handle h) {
    Lock lk(m_mutex);
    EventObj* e = event(h);
    if (e == nullptr) return KERNELRESULT(InvalidHandle);
    e->signalled = false;
    m_settled.notify_all();  // a thread it was to wake is no longer due
    return 0;
}

bool Kernel::isSignalled(Handle h) {
    Lock lk(m_mutex);
    EventObj* e = event(h);
    return e != nullptr && e->signalled;
}

void Kernel::close(Handle h) {
    Lock lk(m_mutex);
    auto it = m_events.find(h);
    if (it == m_events.end()) return;
    // Whoever waits on it finds the handle gone.
    wakeWaitersLocked(it->second.waiters);
    m_events.erase(it);
    // Its periodic signals go too, or the ticker would keep waking up for an event that is gone.
    for (auto pit = m_periodics.begin(); pit != m_periodics.end();) {
        pit = pit->event == h ? m_periodics.erase(pit) : pit + 1;
    }
}

// On the virtual clock the waiters are only queued; each takes itself off the list once it runs
// again. On the real clock the lists stay empty, and blocked threads share m_changed and test
// their own condition.
void Kernel::wakeWaitersLocked(std::vector<SimThread*>& waiters) {
    if (m_mode == ClockMode::Virtual) {
        for (SimThread* t : waiters) makeRunnableLocked(t);
    }
    m_changed.notify_all();
    m_settled.notify_all();
}

Result Kernel::wait(const Handle* handles, const bool* clearOnWake, s32 count, u64 timeoutNs, s32* index) {
    Lock lk(m_mutex);
    // Fixed once, before the loop, so that wake-ups which find nothing signalled do not stretch
    // the time-out.
    const u64 deadline = timeoutNs == Forever ? Forever : addSaturating(nowLocked(), timeoutNs);
    // Declared after lk and so destroyed before it, while the lock is still held.
    const WaitNote note(self(), RealWait{.active = true, .events = handles, .count = count, .deadline = deadline});
    for (;;) {
        // Of several signalled events the one with the lowest index wins, and the others stay
        // signalled.
        for (s32 i = 0; i < count; i++) {
            EventObj* e = event(handles[i]);
            if (e == nullptr) return KERNELRESULT(InvalidHandle);
            if (e->signalled) {
                if (clearOnWake[i] || e->autoclear) e->signalled = false;
                *index = i;
                // Done last, because the hold can release the lock, after which e may no longer
                // exist.
                if (e->frame && m_mode == ClockMode::Real && self() != nullptr) holdFrameLocked(lk, self());
                return 0;
            }
        }
        // Tested after the events, so a time-out of 0 still takes an event that is already
        // signalled, and an event signalled right at the deadline counts as a wake.
        if (nowLocked() >= deadline) return KERNELRESULT(TimedOut);
        SimThread* t = self();
        if (m_mode == ClockMode::Virtual) {
            // The scan above found each handle under this same hold of the lock, so event() is not
            // null here.
            for (s32 i = 0; i < count; i++) event(handles[i])->waiters.push_back(t);
        }
        blockLocked(lk, deadline);
        if (m_mode == ClockMode::Virtual) {
            for (s32 i = 0; i < count; i++) {
                // Looked up again because the event may have been closed while this thread was
                // blocked.
                if (EventObj* e = event(handles[i])) std::erase(e->waiters, t);
            }
        }
    }
}

void Kernel::sleep(s64 ns) {
    Lock lk(m_mutex);
    if (m_mode == ClockMode::Real) {
        if (ns <= 0) {
            lk.unlock();
            std::this_thread::yield();
            return;
        }
        // Through the kernel's wait, so that a frame wait sees when the sleep is over.
        const u64 deadline = addSaturating(nowLocked(), u64(ns));
        // m_changed is notified for unrelated reasons too, so the loop below goes back to waiting
        // until the deadline has passed.
        const WaitNote note(self(), RealWait{.active = true, .deadline = deadline});
        while (nowLocked() < deadline) blockLocked(lk, deadline);
        return;
    }
    SimThread* t = self();
    if (t == nullptr) {
        lk.unlock();
        abortWith("svcSleepThread on a thread that the virtual clock does not run");
    }
    if (ns <= 0) {
        // A yield: go to the back of the queue.
        makeRunnableLocked(t);
        // With t already queued the run queue is not empty, so a yield cannot move the clock. If
        // no other thread is queued, t gets the baton straight back.
        passBatonLocked();
        waitForBatonLocked(lk, t);
        return;
    }
    const u64 deadline = addSaturating(m_virtualNow, u64(ns));
    while (m_virtualNow < deadline) blockLocked(lk, deadline);
}

/* Scheduling. */

void Kernel::makeRunnableLocked(SimThread* t) {
    // A thread waiting on several events may be woken through more than one of them, but must
    // stand in the queue once.
    if (t->queued || t->finished) return;
    t->blocked = false;
    t->queued = true;
    m_runQueue.push_back(t);
}

// May return before the deadline without the caller's condition being met, so callers loop around
// it and test again.
void Kernel::blockLocked(Lock& lk, u64 deadline) {
    if (m_mode == ClockMode::Real) {
        // The caller's WaitNote is in place by now, so a frame wait that looks again can see this
        // thread as settled.
        m_settled.notify_all();
        // Forever does not fit the signed count of std::chrono::nanoseconds; it would turn into a
        // time in the past and the wait into a spin.
        if (deadline == Forever) {
            m_changed.wait(lk);
        } else {
            m_changed.wait_until(lk, m_realStart + std::chrono::nanoseconds(deadline));
        }
        return;
    }
    SimThread* t = self();
    if (t == nullptr) {
        lk.unlock();
        abortWith("blocking kernel call on a thread that the virtual clock does not run");
    }
    // Set before the baton is passed, since advanceTimeLocked() considers blocked threads only. A
    // lone sleeper relies on this: passBatonLocked() moves the clock to its deadline, queues it
    // and hands the baton back to it.
    t->blocked = true;
    t->deadline = deadline;
    passBatonLocked();
    waitForBatonLocked(lk, t);
    t->blocked = false;
}

/* Frame waits on the real clock. */

bool Kernel::owedLocked(const SimThread* t, u64 since) {
    if (t->finished) return false;
    // A wait whose condition is already met still counts as owed: the thread is due, but the host
    // has not let it run yet.
    const RealWait& w = t->waiting;
    if (!w.active) return true;  // running, or started and not at its first wait yet
    // With since at 50, a sleep that ends at 40 is owed and one that ends at 60 is not.
    if (w.deadline <= since) return true;
    for (s32 i = 0; i < w.count; i++) {
        const EventObj* e = event(w.events[i]);
        if (e == nullptr || e->signalled) return true;
    }
    if (w.mutex != nullptr && *w.mutex == 0) return true;
    if (w.join != 0) {
        const ThreadObj* obj = thread(w.join);
        if (obj == nullptr || obj->info.finished) return true;
    }
    return false;
}

Kernel::SimThread* Kernel::owedBeforeLocked(const SimThread* waiter, u64 since) {
    // Lower numbers are higher priorities; a thread of lower priority waits for the waiter.
    for (auto& t : m_simThreads) {
        // Equal priority counts as coming before the waiter. Threads on other cores run alongside
        // it on the console, so they are passed over.
        if (t.get() == waiter || !t->program || t->cpuid != waiter->cpuid || t->priority > waiter->priority) continue;
        if (owedLocked(t.get(), since)) return t.get();
    }
    return nullptr;
}

void Kernel::holdFrameLocked(Lock& lk, SimThread* waiter) {
    // Due by the time the frame came: what became due later runs after the waiter, as on the console.
    const u64 since = nowLocked();
    SimThread* owed = owedBeforeLocked(waiter, since);
    if (owed == nullptr) return;
    m_frameHolds.held++;
    // Runs with the kernel's lock held, so the hook must not call back into the kernel.
    if (m_frameHoldHook) m_frameHoldHook();
    // One limit for the whole hold, however many threads are waited for in turn.
    const auto giveUpAt = std::chrono::steady_clock::now() + m_frameHoldCap;
    while (owed != nullptr) {
        const bool late = m_settled.wait_until(lk, giveUpAt) == std::cv_status::timeout;
        // Asked afresh after each wake-up, because the earlier thread may have ended and its
        // record gone while the lock was released. This also spares a thread that settled just as
        // the time ran out.
        owed = owedBeforeLocked(waiter, since);
        if (late && owed != nullptr) {
            m_frameHolds.capped++;
            // Each capped hold is counted, but a thread is reported once.
            if (!owed->reportedBusy) {
                owed->reportedBusy = true;
                std::fprintf(stderr,
                             "nxhost: thread 0x%X has not come to a wait for %lld ms; the frame goes on without it "
                             "(on the console it would keep the main thread from running)\n",
                             owed->handle,
                             static_cast<long long>(
                                 std::chrono::duration_cast<std::chrono::milliseconds>(m_frameHoldCap).count()));
            }
            return;
        }
    }
}

FrameHolds Kernel::frameHolds() {
    Lock lk(m_mutex);
    return m_frameHolds;
}

void Kernel::setFrameHoldCap(std::chrono::nanoseconds cap) {
    Lock lk(m_mutex);
    m_frameHoldCap = cap;
}

void Kernel::onFrameHold(std::function<void()> hook) {
    Lock lk(m_mutex);
    m_frameHoldHook = std::move(hook);
}

void Kernel::waitForBatonLocked(Lock& lk, SimThread* t) {
    // The test covers a baton that was passed before this thread got here, as can happen to one
    // just started; its notification would otherwise be missed.
    t->cv.wait(lk, [&] { return m_running == t; });
}

void Kernel::passBatonLocked() {
    // Virtual time stands still while any thread can run; an empty queue is what moves it on.
    while (m_runQueue.empty()) {
        bool anyAlive = false;
        for (auto& t : m_simThreads) {
            if (!t->finished && t.get() != m_running) anyAlive = true;
        }
        // The thread giving up the baton counts only if it is blocked. When the last thread
        // finishes, nobody is left and m_running becomes null, so the next thread to attach goes
        // straight on.
        if (m_running != nullptr && !m_running->finished && m_running->blocked) anyAlive = true;
        if (!anyAlive) {
            m_running = nullptr;
            return;
        }
        advanceTimeLocked();
    }
    // First in, first out: the order of runs follows from the order in which threads became
    // runnable, not from the host's scheduler.
    m_running = m_runQueue.front();
    m_runQueue.pop_front();
    m_running->queued = false;
    m_running->cv.notify_one();
}

void Kernel::advanceTimeLocked() {
    // The next moment anything can happen: a thread's time-out, or a periodic
    // signal that somebody waits for.
    u64 next = Forever;
    for (auto& t : m_simThreads) {
        if (!t->finished && t->blocked && !t->queued) next = std::min(next, t->deadline);
    }
    for (const Periodic& p : m_periodics) {
        EventObj* e = event(p.event);
        // A signal without waiters is no reason to stop the clock; firePeriodicsLocked() makes up
        // for its ticks at the next step.
        if (e != nullptr && !e->waiters.empty()) next = std::min(next, p.nextDue());
    }
    if (next == Forever) {
        // Unlocked directly because the Lock object belongs to a caller further up; abortWith()
        // does not return.
        m_mutex.unlock();
        abortWith("virtual clock: every simulated thread waits for something that will never happen");
    }
    m_virtualNow = std::max(m_virtualNow, next);
    // Signals come before time-outs: a thread whose event fires at its own deadline is queued
    // here, passed over below, and then finds the event signalled.
    firePeriodicsLocked(m_virtualNow);

    std::vector<SimThread*> due;
    for (auto& t : m_simThreads) {
        if (!t->finished && t->blocked && !t->queued && t->deadline <= m_virtualNow) due.push_back(t.get());
    }
    // Ties go by id, so the order repeats from run to run: of threads 3 and 5, both due at 200,
    // thread 3 is queued first.
    std::sort(due.begin(), due.end(), [](SimThread* a, SimThread* b) {
        return a->deadline != b->deadline ? a->deadline < b->deadline : a->id < b->id;
    });
    for (SimThread* t : due) makeRunnableLocked(t);
}

/* Threads. */

Result Kernel::createThread(Handle* out, ThreadFunc entry, void* arg, bool stackProvided, size_t stackSize,
                            int priority, int cpuid) {
    if (entry == nullptr || out == nullptr) return PLATFORM_RESULT(BadInput);
    Lock lk(m_mutex);
    Handle h = m_nextHandle++;
    // Only a record so far. Until startThread() makes the host thread, joinThread() returns at
    // once and closeThread() may drop the record.
    auto obj = std::make_unique<ThreadObj>();
    obj->info = ThreadInfo{h, stackSize, stackProvided, priority, cpuid, false, false};
    obj->entry = entry;
    obj->arg = arg;
    // Inherited from the creating thread, and applied to the new one in threadMain().
    obj->program = heap::onProgramThread();
    m_threads[h] = std::move(obj);
    *out = h;
    return 0;
}

Result Kernel::startThread(Handle h) {
    Lock lk(m_mutex);
    ThreadObj* obj = thread(h);
    if (obj == nullptr) return KERNELRESULT(InvalidHandle);
    if (obj->info.started) return KERNELRESULT(InvalidHandle);
    obj->info.started = true;
    auto sim = std::make_unique<SimThread>();
    sim->id = m_nextSimId++;
    sim->handle = h;
    sim->priority = obj->info.priority;
    sim->cpuid = obj->info.cpuid;
    sim->program = obj->program;
    obj->sim = sim.get();
    m_simThreads.push_back(std::move(sim));

    /* A host stack of the size asked for, with the host's reserve. */
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // PTHREAD_STACK_MIN is the least pthread_attr_setstacksize() accepts; a smaller request would
    // be refused and leave the default size.
    size_t hostStack = std::max<size_t>(obj->info.stackSize + HostStackReserve, PTHREAD_STACK_MIN);
    pthread_attr_setstacksize(&attr, hostStack);
    struct Start {
        Kernel* kernel;
        ThreadObj* obj;
    };
    // On the heap because the new thread may read it after this function has returned. That thread
    // deletes it, or the error path below does if there is no thread.
    auto* start = new Start{this, obj};
    const int err = pthread_create(
        &obj->os, &attr,
        [](void* p) -> void* {
            Start s = *static_cast<Start*>(p);
            delete static_cast<Start*>(p);
            s.kernel->threadMain(s.obj);
            return nullptr;
        },
        start);
    pthread_attr_destroy(&attr);
    if (err != 0) {
        delete start;
        lk.unlock();
        abortWith("cannot start a host thread for a simulated one");
    }
    // The new thread stops at the lock in threadMain() until this function returns, so it finds
    // this flag set.
    obj->osRunning = true;
    // Only queued: the caller keeps the baton, and the new thread first runs after the caller
    // blocks or yields.
    if (m_mode == ClockMode::Virtual) makeRunnableLocked(obj->sim);
    return 0;
}

void Kernel::threadMain(ThreadObj* obj) {
    Lock lk(m_mutex);
    tl_self = obj->sim;
    obj->stack.top = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    // noteStackDepth() divides by the same factor in its message, which brings back the size asked
    // for. A stackSize of 0 gives a limit of 0, which turns the check off.
    obj->stack.limit = obj->info.stackSize * SanitizerStackFactor;
    obj->stack.handle = obj->info.handle;
    tl_stack = &obj->stack;
    if (m_mode == ClockMode::Virtual) waitForBatonLocked(lk, obj->sim);
    // The entry function runs without the lock, as its own kernel calls have to take it.
    lk.unlock();

    {
        const heap::ProgramThread program(obj->program);
        obj->entry(obj->arg);
    }

    lk.lock();
    tl_stack = nullptr;
    obj->info.finished = true;
    obj->sim->finished = true;
    tl_self = nullptr;
    // Joiners are queued before the baton is passed, so they can run at the present time rather
    // than after a step of the clock.
    wakeWaitersLocked(obj->joiners);
    if (m_mode == ClockMode::Virtual && m_running == obj->sim) passBatonLocked();
}

Result Kernel::joinThread(Handle h) {
    Lock lk(m_mutex);
    const WaitNote note(self(), RealWait{.active = true, .join = h});
    for (;;) {
        ThreadObj* obj = thread(h);
        if (obj == nullptr) return KERNELRESULT(InvalidHandle);
        if (obj->info.finished || !obj->info.started) return 0;
        SimThread* t = self();
        if (m_mode == ClockMode::Virtual) obj->joiners.push_back(t);
        blockLocked(lk, Forever);
        if (m_mode == ClockMode::Virtual) {
            // Another thread may have closed the handle in the meantime, so the record is looked
            // up again.
            if (ThreadObj* again = thread(h)) std::erase(again->joiners, t);
        }
    }
}

Result Kernel::closeThread(Handle h) {
    Lock lk(m_mutex);
    auto it = m_threads.find(h);
    if (it == m_threads.end()) return KERNELRESULT(InvalidHandle);
    ThreadObj* obj = it->second.get();
    if (obj->info.started && !obj->info.finished) return KERNELRESULT(InvalidHandle);
    // Taken out of the map under the lock, so no other call can find the record by its handle
    // while the join below runs unlocked.
    std::unique_ptr<ThreadObj> closed = std::move(it->second);
    m_threads.erase(it);
    m_closedThreads.push_back(closed->snapshot());
    // The oldest snapshot goes first, which keeps the list bounded when a program starts and
    // closes threads without end.
    if (m_closedThreads.size() > MaxClosedThreads) m_closedThreads.pop_front();
    if (closed->sim != nullptr) forgetLocked(closed->sim);
    lk.unlock();
    // It has finished its work; only the host thread's return is left.
    closed->joinOs();
    return 0;
}

std::vector<ThreadInfo> Kernel::threads() {
    Lock lk(m_mutex);
    std::vector<ThreadInfo> out;
    for (auto& [h, obj] : m_threads) out.push_back(obj->snapshot());
    return out;
}

std::vector<ThreadInfo> Kernel::closedThreads() {
    Lock lk(m_mutex);
    return {m_closedThreads.begin(), m_closedThreads.end()};
}

void Kernel::noteStackDepth(const char* op) {
    StackWatch* w = tl_stack;
    if (w == nullptr) return;
    const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    // Stacks grow downwards, so depth is top minus here; a frame above top counts as 0 rather than
    // wrapping to a huge size.
    const size_t depth = w->top > here ? w->top - here : 0;
    // A separate load and store will do, because only the owning thread writes this value.
    if (depth > w->deepest.load(std::memory_order_relaxed)) w->deepest.store(depth, std::memory_order_relaxed);
    // With a limit of 65536, a depth of 60000 ends the process if LibraryStackAllowance is more
    // than 5536.
    if (w->limit != 0 && depth + LibraryStackAllowance > w->limit) {
        char why[200];
        std::snprintf(why, sizeof why,
                      "thread 0x%X is %zu bytes deep in its stack at %s: with the system library's %zu bytes below "
                      "the call that overflows its %zu-byte stack on the console",
                      w->handle, depth, op, LibraryStackAllowance, w->limit / SanitizerStackFactor);
        get().abortWith(why);
    }
}

/* Mutexes. */

namespace {
// Starts in the upper half of the range, away from thread ids, which count up from 1 after a
// reset().
std::atomic<u32> g_nextForeignToken{0x80000000u};
thread_local u32 tl_foreignToken = 0;
}  // namespace

// A token must not be 0, since 0 in a Mutex means that it is free.
static u32 ownerToken(Kernel::SimThread* t) {
    if (t != nullptr) return u32(t->id);
    if (tl_foreignToken == 0) tl_foreignToken = g_nextForeignToken++;
    return tl_foreignToken;
}

void Kernel::lock(Mutex* m) {
    Lock lk(m_mutex);
    SimThread* t = self();
    const WaitNote note(t, RealWait{.active = true, .mutex = m});
    // Unlocking reserves the mutex for nobody, so a woken thread may find it taken again. The
    // holder is not looked at, so a thread that locks twice waits for itself.
    while (*m != 0) {
        if (m_mode == ClockMode::Virtual) m_mutexWaiters[m].push_back(t);
        blockLocked(lk, Forever);
        if (m_mode == ClockMode::Virtual) std::erase(m_mutexWaiters[m], t);
    }
    *m = ownerToken(t);
}

bool Kernel::tryLock(Mutex* m) {
    Lock lk(m_mutex);
    if (*m != 0) return false;
    *m = ownerToken(self());
    return true;
}

void Kernel::unlock(Mutex* m) {
    Lock lk(m_mutex);
    *m = 0;
    auto it = m_mutexWaiters.find(m);
    if (it != m_mutexWaiters.end()) {
        // The caller keeps the baton; the woken threads are only queued and compete for the mutex
        // when they run.
        wakeWaitersLocked(it->second);
        // Woken threads strike themselves off later, in lock(), so an entry stays until an unlock
        // finds its list empty.
        if (it->second.empty()) m_mutexWaiters.erase(it);
    } else {
        m_changed.notify_all();
    }
}

/* Periodic signals. */

void Kernel::firePeriodicsLocked(u64 now) {
    for (Periodic& p : m_periodics) {
        // With a period of 10 from a start at 0 and now at 35, ticks goes from 0 to 3, the event
        // is signalled once, and the next signal is due at 40.
        if (p.nextDue() > now) continue;
        // Catch up: a signal that nobody consumed stays set, so one is enough.
        while (p.nextDue() <= now) p.ticks++;
        if (EventObj* e = event(p.event)) {
            e->signalled = true;
            wakeWaitersLocked(e->waiters);
        }
    }
}

int Kernel::addPeriodicSignal(u64 periodNum, u64 periodDen, Handle h) {
    // nextDue() divides by periodDen, and a period of 0 would keep the catch-up loop in
    // firePeriodicsLocked() from ending.
    if (periodNum == 0 || periodDen == 0) return 0;
    Lock lk(m_mutex);
    int id = m_nextPeriodicId++;
    m_periodics.push_back(Periodic{id, periodNum, periodDen, 0, nowLocked(), h});
    if (m_mode == ClockMode::Real) startTickerLocked();
    // Wakes the ticker, which may be sleeping towards a later signal or none at all, so that it
    // works out its next moment again.
    m_changed.notify_all();
    return id;
}

void Kernel::removePeriodicSignal(int id) {
    Lock lk(m_mutex);
    std::erase_if(m_periodics, [id](const Periodic& p) { return p.id == id; });
    m_changed.notify_all();
}

void Kernel::startTickerLocked() {
    // One ticker serves all periodic signals. It stays on when the last is removed, until reset()
    // stops it.
    if (m_ticker.joinable()) return;
    m_tickerStop = false;
    m_ticker = std::thread([this] { tickerMain(); });
}

void Kernel::stopTicker(Lock& lk) {
    if (!m_ticker.joinable()) return;
    m_tickerStop = true;
    m_changed.notify_all();
    std::thread t = std::move(m_ticker);
    // The ticker needs the lock to leave its wait and see the flag, so joining with the lock held
    // would deadlock.
    lk.unlock();
    t.join();
    lk.lock();
}

void Kernel::tickerMain() {
    Lock lk(m_mutex);
    while (!m_tickerStop) {
        u64 next = Forever;
        for (const Periodic& p : m_periodics) next = std::min(next, p.nextDue());
        if (next == Forever) {
            m_changed.wait(lk);
            continue;
        }
        // Other kernel changes can end this wait early; firePeriodicsLocked() then skips whatever
        // is not due, and the loop computes the next moment anew.
        m_changed.wait_until(lk, m_realStart + std::chrono::nanoseconds(next));
        firePeriodicsLocked(nowLocked());
    }
}

}  // namespace nxhost
