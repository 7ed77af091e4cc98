// Periodic signals: events signalled at a steady rate, by the virtual clock's steps or, on the
// real clock, by a ticker thread.
#include <algorithm>

#include "kernel_state.hpp"

namespace nxhost {

u64 Kernel::Periodic::nextDue() const {
    return startNs + (ticks + 1) * periodNum / periodDen;
}

void Kernel::firePeriodicsLocked(u64 now) {
    for (Periodic& p : m_periodics) {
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
    if (periodNum == 0 || periodDen == 0) return 0;
    Lock lk(m_mutex);
    int id = m_nextPeriodicId++;
    m_periodics.push_back(Periodic{id, periodNum, periodDen, 0, nowLocked(), h});
    if (m_mode == ClockMode::Real) startTickerLocked();
    m_changed.notify_all();
    return id;
}

void Kernel::removePeriodicSignal(int id) {
    Lock lk(m_mutex);
    std::erase_if(m_periodics, [id](const Periodic& p) { return p.id == id; });
    m_changed.notify_all();
}

void Kernel::startTickerLocked() {
    if (m_ticker.joinable()) return;
    m_tickerStop = false;
    m_ticker = std::thread([this] { tickerMain(); });
}

void Kernel::stopTicker(Lock& lk) {
    if (!m_ticker.joinable()) return;
    m_tickerStop = true;
    m_changed.notify_all();
    std::thread t = std::move(m_ticker);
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
        m_changed.wait_until(lk, m_realStart + std::chrono::nanoseconds(next));
        firePeriodicsLocked(nowLocked());
    }
}

}  // namespace nxhost
