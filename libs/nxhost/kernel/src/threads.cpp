// Threads: made, started on host threads with the stack asked for, joined and closed, and how
// deep each went in its stack.
#include <pthread.h>

#include <algorithm>
#include <climits>
#include <cstdio>

#include "kernel_state.hpp"
#include "nxhost/heap.hpp"
#include "nxhost/results.hpp"

namespace nxhost {

// The object is owned by m_threads and goes when closeThread() takes it out, so look it up again
// after any wait.
Kernel::ThreadObj* Kernel::thread(Handle h) {
    auto it = m_threads.find(h);
    return it == m_threads.end() ? nullptr : it->second.get();
}

namespace {
// Set by threadMain() for the time the entry function runs; on other host threads it stays null
// and noteStackDepth() does nothing.
thread_local StackWatch* tl_stack = nullptr;
}  // namespace

// Only makes the record; the host thread and its SimThread come with startThread(). Whether the
// thread is the program's is decided here, by the thread that creates it.
Result Kernel::createThread(Handle* out, ThreadFunc entry, void* arg, bool stackProvided, size_t stackSize,
                            int priority, int cpuid) {
    if (entry == nullptr || out == nullptr) return PLATFORM_RESULT(BadInput);
    Lock lk(m_mutex);
    Handle h = m_nextHandle++;
    auto obj = std::make_unique<ThreadObj>();
    obj->info = ThreadInfo{h, stackSize, stackProvided, priority, cpuid, false, false};
    obj->entry = entry;
    obj->arg = arg;
    obj->program = heap::onProgramThread();
    m_threads[h] = std::move(obj);
    *out = h;
    return 0;
}

Result Kernel::startThread(Handle h) {
    Lock lk(m_mutex);
    ThreadObj* obj = thread(h);
    if (obj == nullptr) return KERNELRESULT(InvalidHandle);
    // A thread starts once; a second start gets the same result as an unknown handle.
    if (obj->info.started) return KERNELRESULT(InvalidHandle);
    obj->info.started = true;
    auto sim = std::make_unique<SimThread>();
    sim->id = m_nextSimId++;
    // Copied into the SimThread because frame waits compare core and priority there.
    sim->handle = h;
    sim->priority = obj->info.priority;
    sim->cpuid = obj->info.cpuid;
    sim->program = obj->program;
    obj->sim = sim.get();
    m_simThreads.push_back(std::move(sim));

    /* A host stack of the size asked for, with the host's reserve. */
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // The host refuses a stack below PTHREAD_STACK_MIN, so a small request is raised to it.
    size_t hostStack = std::max<size_t>(obj->info.stackSize + HostStackReserve, PTHREAD_STACK_MIN);
    pthread_attr_setstacksize(&attr, hostStack);
    struct Start {
        Kernel* kernel;
        ThreadObj* obj;
    };
    // On the heap because this function may return before the new thread reads it. The new thread
    // deletes it, or the error path below if there is none.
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
    // The lock is still held, and threadMain() begins by taking it, so the new thread cannot go on
    // before this is set and it is queued.
    obj->osRunning = true;
    // Only queued: the caller keeps the baton until it blocks, yields or ends.
    if (m_mode == ClockMode::Virtual) makeRunnableLocked(obj->sim);
    return 0;
}

void Kernel::threadMain(ThreadObj* obj) {
    Lock lk(m_mutex);
    tl_self = obj->sim;
    // Depth is counted from this frame, so what the host put on the stack before it is left out.
    obj->stack.top = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    obj->stack.limit = obj->info.stackSize * SanitizerStackFactor;
    obj->stack.handle = obj->info.handle;
    tl_stack = &obj->stack;
    if (m_mode == ClockMode::Virtual) waitForBatonLocked(lk, obj->sim);
    // The entry runs without the lock, since its own kernel calls take it.
    lk.unlock();

    {
        const heap::ProgramThread program(obj->program);
        obj->entry(obj->arg);
    }

    lk.lock();
    tl_stack = nullptr;
    // Marked finished before the joiners are woken, under one hold of the lock, so that they find
    // it done when they look.
    obj->info.finished = true;
    obj->sim->finished = true;
    tl_self = nullptr;
    wakeWaitersLocked(obj->joiners);
    // The baton must go on before this host thread ends, or the queued threads would wait for
    // ever.
    if (m_mode == ClockMode::Virtual && m_running == obj->sim) passBatonLocked();
}

Result Kernel::joinThread(Handle h) {
    Lock lk(m_mutex);
    const WaitNote note(self(), RealWait{.active = true, .join = h});
    for (;;) {
        // Looked up anew each round, as the thread may be closed while this one is blocked; the
        // join then gives InvalidHandle.
        ThreadObj* obj = thread(h);
        if (obj == nullptr) return KERNELRESULT(InvalidHandle);
        // A thread that was never started counts as done, so joining it does not block.
        if (obj->info.finished || !obj->info.started) return 0;
        SimThread* t = self();
        if (m_mode == ClockMode::Virtual) obj->joiners.push_back(t);
        blockLocked(lk, Forever);
        if (m_mode == ClockMode::Virtual) {
            if (ThreadObj* again = thread(h)) std::erase(again->joiners, t);
        }
    }
}

Result Kernel::closeThread(Handle h) {
    Lock lk(m_mutex);
    auto it = m_threads.find(h);
    if (it == m_threads.end()) return KERNELRESULT(InvalidHandle);
    ThreadObj* obj = it->second.get();
    // A running thread still uses its record, so it cannot be closed; one never started can.
    if (obj->info.started && !obj->info.finished) return KERNELRESULT(InvalidHandle);
    // Taken out of the map before the erase, so that the record outlives it for the join below.
    std::unique_ptr<ThreadObj> closed = std::move(it->second);
    m_threads.erase(it);
    m_closedThreads.push_back(closed->snapshot());
    if (m_closedThreads.size() > MaxClosedThreads) m_closedThreads.pop_front();
    if (closed->sim != nullptr) forgetLocked(closed->sim);
    // The host join needs no kernel state, and other threads can use the kernel meanwhile.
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
    // The stack grows down: with the top at 0x9000 and this frame at 0x8000 the depth is 4096
    // bytes. A frame above the top counts as 0.
    const size_t depth = w->top > here ? w->top - here : 0;
    // Only the thread itself writes this and snapshot() merely reads it, so a plain compare and
    // store is enough.
    if (depth > w->deepest.load(std::memory_order_relaxed)) w->deepest.store(depth, std::memory_order_relaxed);
    // The allowance is added for the library code that would run below this call on the console,
    // so the abort can come before the depth itself reaches the limit.
    if (w->limit != 0 && depth + LibraryStackAllowance > w->limit) {
        char why[200];
        std::snprintf(why, sizeof why,
                      "thread 0x%X is %zu bytes deep in its stack at %s: with the system library's %zu bytes below "
                      "the call that overflows its %zu-byte stack on the console",
                      w->handle, depth, op, LibraryStackAllowance, w->limit / SanitizerStackFactor);
        get().abortWith(why);
    }
}

}  // namespace nxhost
