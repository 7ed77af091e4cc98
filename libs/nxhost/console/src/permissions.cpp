/*
 * Keeps the latest permission set for each aruid and a bounded log of the changes, oldest first,
 * both guarded by one mutex.
 */
#include "nxhost/permissions.hpp"

namespace nxhost {

InputPermissions::InputPermissions(const ConsoleConfig&) {}

void InputPermissions::set(u64 aruid, bool permitted) {
    std::lock_guard lk(m_mutex);
    m_state[aruid] = permitted;
    m_log.push_back(Change{aruid, permitted});
    if (m_log.size() > LogLength) m_log.pop_front();
}

bool InputPermissions::permitted(u64 aruid) const {
    std::lock_guard lk(m_mutex);
    auto it = m_state.find(aruid);
    // An aruid that was never set counts as permitted.
    return it == m_state.end() || it->second;
}

std::vector<InputPermissions::Change> InputPermissions::log() const {
    std::lock_guard lk(m_mutex);
    return {m_log.begin(), m_log.end()};
}

// Clears only the history; the permissions stay in force.
void InputPermissions::clearLog() {
    std::lock_guard lk(m_mutex);
    m_log.clear();
}

}  // namespace nxhost
