// Events: made, signalled, cleared and closed, waited for with a time-out; and sleeps.
#include "kernel_state.hpp"
#include "nxhost/results.hpp"

namespace nxhost {

// The pointer leads into m_events and holds only until close() erases the entry, so callers keep
// the lock while they use it. wait() looks each handle up again after every block.
Kernel::EventObj* Kernel::event(Handle h) {
    auto it = m_events.find(h);
    return it == m_events.end() ? nullptr : &it->second;
}
Handle Kernel::createEvent(bool autoclear) {
    Lock lk(m_mutex);
    // Threads take their handles from the same counter, so an event and a thread do not share a
    // number. Counting starts at 1, which leaves 0 free for no handle.
    Handle h = m_nextHandle++;
    m_events[h].autoclear = autoclear;
    return h;
}

void Kernel::makeFrameEvent(Handle h) {
    Lock lk(m_mutex);
    // An unknown handle is ignored. On the real clock the flag makes wait() go through
    // holdFrameLocked() before it returns.
    if (EventObj* e = event(h)) e->frame = true;
}

Result Kernel::signal(Handle h) {
    Lock lk(m_mutex);
    EventObj* e = event(h);
    if (e == nullptr) return KERNELRESULT(InvalidHandle);
    // Set before the waking, and kept until something clears it, so a signal that comes before its
    // wait() is not lost. With autoclear every waiter wakes, the first to look takes the signal,
    // and the rest block again.
    e->signalled = true;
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
    // Erased only after the waking, because the list of waiters lives in this entry.
    m_events.erase(it);
    for (auto pit = m_periodics.begin(); pit != m_periodics.end();) {
        pit = pit->event == h ? m_periodics.erase(pit) : pit + 1;
    }
}

// The list is not emptied here: on the virtual clock each woken thread takes itself off. On the
// real clock the lists are not used, and everyone blocked in the kernel wakes to check its own
// condition.
void Kernel::wakeWaitersLocked(std::vector<SimThread*>& waiters) {
    if (m_mode == ClockMode::Virtual) {
        for (SimThread* t : waiters) makeRunnableLocked(t);
    }
    m_changed.notify_all();
    m_settled.notify_all();
}

Result Kernel::wait(const Handle* handles, const bool* clearOnWake, s32 count, u64 timeoutNs, s32* index,
                    bool asKernel) {
    Lock lk(m_mutex);
    // Made absolute once, so that waking early and blocking again does not stretch the time-out.
    const u64 deadline = timeoutNs == Forever ? Forever : addSaturating(nowLocked(), timeoutNs);
    const WaitNote note(self(), RealWait{.active = true, .events = handles, .count = count, .deadline = deadline});
    for (;;) {
        // The lowest signalled index wins: with handles 0 and 1 both set, 0 is returned and 1
        // stays set. Signals are looked at before the deadline, so a time-out of 0 still takes one
        // that is already there.
        for (s32 i = 0; i < count; i++) {
            EventObj* e = event(handles[i]);
            if (e == nullptr) return KERNELRESULT(InvalidHandle);
            if (e->signalled) {
                if (clearOnWake[i] || (e->autoclear && !asKernel)) e->signalled = false;
                *index = i;
                // The hold gives up the lock while it waits, and the event may be closed
                // meanwhile, so the flag and the index are settled first and e is not used after.
                if (e->frame && m_mode == ClockMode::Real && self() != nullptr) holdFrameLocked(lk, self());
                return 0;
            }
        }
        if (nowLocked() >= deadline) return KERNELRESULT(TimedOut);
        SimThread* t = self();
        if (m_mode == ClockMode::Virtual) {
            // Each handle was found in the loop above under the same lock, so none is null here.
            for (s32 i = 0; i < count; i++) event(handles[i])->waiters.push_back(t);
        }
        blockLocked(lk, deadline);
        if (m_mode == ClockMode::Virtual) {
            for (s32 i = 0; i < count; i++) {
                // The event may have been closed while this thread was blocked, so it is looked up
                // again.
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
        // The queue holds at least this thread, so the clock does not move. If it is alone, it
        // gets the baton straight back.
        passBatonLocked();
        waitForBatonLocked(lk, t);
        return;
    }
    const u64 deadline = addSaturating(m_virtualNow, u64(ns));
    while (m_virtualNow < deadline) blockLocked(lk, deadline);
}

}  // namespace nxhost
