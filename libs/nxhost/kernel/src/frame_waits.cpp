// Frame waits on the real clock: the vertical-sync wait goes on once the program's threads that
// were due on its core have come to their next wait, or after the cap.
#include <cstdio>

#include "kernel_state.hpp"

namespace nxhost {

bool Kernel::owedLocked(const SimThread* t, u64 since) {
    if (t->finished) return false;
    const RealWait& w = t->waiting;
    if (!w.active) return true;  // running, or started and not at its first wait yet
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
    if (m_frameHoldHook) m_frameHoldHook();
    const auto giveUpAt = std::chrono::steady_clock::now() + m_frameHoldCap;
    while (owed != nullptr) {
        const bool late = m_settled.wait_until(lk, giveUpAt) == std::cv_status::timeout;
        owed = owedBeforeLocked(waiter, since);
        if (late && owed != nullptr) {
            m_frameHolds.capped++;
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

}  // namespace nxhost
