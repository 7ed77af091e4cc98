#pragma once

#include <SDL.h>

#include <atomic>

namespace velkorhost {

/**
 * Wakes the window's event loop from other threads: one user event at a
 * time, however many presents come meanwhile.
 */
class LoopWaker {
public:
    LoopWaker() : m_type(SDL_RegisterEvents(1)) {}
    Uint32 type() const { return m_type; }
    void wake() {
        if (m_type == Uint32(-1) || m_pending.exchange(true)) return;
        SDL_Event e{};
        e.type = m_type;
        SDL_PushEvent(&e);
    }
    void woken() { m_pending = false; }

private:
    const Uint32 m_type;
    std::atomic<bool> m_pending{false};
};

}  // namespace velkorhost
