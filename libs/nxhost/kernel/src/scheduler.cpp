// Scheduling: on the virtual clock one simulated thread holds the baton and the others queue,
// and time jumps to the next deadline once every thread waits.
#include <algorithm>

#include "kernel_state.hpp"

namespace nxhost {

void Kernel::makeRunnableLocked(SimThread* t) {
    // A thread may be woken from several sides, say by two events it waits for; the flag keeps it
    // in the queue once.
    if (t->queued || t->finished) return;
    t->blocked = false;
    t->queued = true;
    m_runQueue.push_back(t);
}

// Returning says nothing about why the thread woke, so callers check their condition again in a
// loop.
void Kernel::blockLocked(Lock& lk, u64 deadline) {
    if (m_mode == ClockMode::Real) {
        // The caller has noted what it waits for by now, so a held frame can look again and may go
        // on.
        m_settled.notify_all();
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
    t->blocked = true;
    t->deadline = deadline;
    passBatonLocked();
    waitForBatonLocked(lk, t);
    t->blocked = false;
}

void Kernel::waitForBatonLocked(Lock& lk, SimThread* t) {
    t->cv.wait(lk, [&] { return m_running == t; });
}

void Kernel::passBatonLocked() {
    while (m_runQueue.empty()) {
        bool anyAlive = false;
        for (auto& t : m_simThreads) {
            if (!t->finished && t.get() != m_running) anyAlive = true;
        }
        // The running thread counts only if it is blocked. When the last one finishes or detaches,
        // nobody holds the baton, and the next thread to attach takes it.
        if (m_running != nullptr && !m_running->finished && m_running->blocked) anyAlive = true;
        if (!anyAlive) {
            m_running = nullptr;
            return;
        }
        advanceTimeLocked();
    }
    m_running = m_runQueue.front();
    m_runQueue.pop_front();
    m_running->queued = false;
    m_running->cv.notify_one();
}

// Jumps straight to the nearest moment: at 3 ms, with sleepers due at 5 and 8 ms, the clock goes
// to 5 ms and only the first is woken.
void Kernel::advanceTimeLocked() {
    // The next moment anything can happen: a thread's time-out, or a periodic
    // signal that somebody waits for.
    u64 next = Forever;
    for (auto& t : m_simThreads) {
        if (!t->finished && t->blocked && !t->queued) next = std::min(next, t->deadline);
    }
    for (const Periodic& p : m_periodics) {
        EventObj* e = event(p.event);
        // A periodic signal without waiters is left out. It would always offer a next moment, and
        // a deadlock would then step the clock for ever instead of reaching the abort below.
        if (e != nullptr && !e->waiters.empty()) next = std::min(next, p.nextDue());
    }
    if (next == Forever) {
        m_mutex.unlock();
        abortWith("virtual clock: every simulated thread waits for something that will never happen");
    }
    // A periodic signal that had no waiters may have been due long ago; the clock must not go back
    // to it.
    m_virtualNow = std::max(m_virtualNow, next);
    firePeriodicsLocked(m_virtualNow);

    std::vector<SimThread*> due;
    for (auto& t : m_simThreads) {
        if (!t->finished && t->blocked && !t->queued && t->deadline <= m_virtualNow) due.push_back(t.get());
    }
    // Sorted by deadline, then id, so the order of waking is the same on every run. Threads woken
    // by the periodic signals are already queued ahead of these.
    std::sort(due.begin(), due.end(), [](SimThread* a, SimThread* b) {
        return a->deadline != b->deadline ? a->deadline < b->deadline : a->id < b->id;
    });
    for (SimThread* t : due) makeRunnableLocked(t);
}

}  // namespace nxhost
