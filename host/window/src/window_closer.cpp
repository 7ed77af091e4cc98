/*
 * Decides, step by step, how a closing window ends the program: the combo while the overlay is
 * shut, back once it is open. Steps wait for idle input and the settling time; past the deadline
 * it gives up, once.
 */
#include "velkorhost/window_closer.hpp"

namespace velkorhost {

void WindowCloser::start(u64 nowNs) {
    if (m_active) return;
    m_active = true;
    m_deadline = nowNs + TimeoutNs;
    m_nextAt = nowNs;
}

WindowCloser::Action WindowCloser::step(u64 nowNs, bool overlayOpen, bool inputIdle) {
    if (!m_active || m_gaveUp) return Action::None;
    if (nowNs >= m_deadline) {
        m_gaveUp = true;
        return Action::GiveUp;
    }
    if (nowNs < m_nextAt || !inputIdle) return Action::None;
    if (!overlayOpen && m_comboPressed && nowNs < m_comboAt + OpenWaitNs) return Action::None;
    m_nextAt = nowNs + SettleNs;
    m_comboPressed = !overlayOpen;
    if (overlayOpen) return Action::PressBack;
    m_comboAt = nowNs;
    return Action::PressCombo;
}

}  // namespace velkorhost
