// Mutexes: the console's mutex word, its owner's token in it, and who waits for it.
#include <atomic>

#include "kernel_state.hpp"

namespace nxhost {

namespace {
// Tokens for threads without a SimThread start at the high bit, away from the simulated ids, which
// count up from 1.
std::atomic<u32> g_nextForeignToken{0x80000000u};
thread_local u32 tl_foreignToken = 0;
}  // namespace

static u32 ownerToken(Kernel::SimThread* t) {
    if (t != nullptr) return u32(t->id);
    if (tl_foreignToken == 0) tl_foreignToken = g_nextForeignToken++;
    return tl_foreignToken;
}

void Kernel::lock(Mutex* m) {
    Lock lk(m_mutex);
    SimThread* t = self();
    const WaitNote note(t, RealWait{.active = true, .mutex = m});
    // Waking does not hand over the mutex: another thread may have taken the word first, so it is
    // read again each time.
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
        wakeWaitersLocked(it->second);
        // Woken threads leave the list themselves in lock(), so the entry goes only at an unlock
        // that finds it empty.
        if (it->second.empty()) m_mutexWaiters.erase(it);
    } else {
        m_changed.notify_all();
    }
}

}  // namespace nxhost
