/*
 * Counts service manager sessions and the opens of each service name, all under one mutex. A
 * name's first open needs a session; while its count is above zero, further opens succeed without
 * one.
 */
#include "nxhost/results.hpp"
#include "nxhost/services.hpp"

#include <switch/result.h>

namespace nxhost {

void Services::openSm() {
    std::lock_guard lk(m_mutex);
    m_smSessions++;
}

void Services::closeSm() {
    std::lock_guard lk(m_mutex);
    if (m_smSessions > 0) m_smSessions--;
}

bool Services::smOpen() const {
    std::lock_guard lk(m_mutex);
    return m_smSessions > 0;
}

Result Services::open(std::string_view name) {
    std::lock_guard lk(m_mutex);
    auto it = m_open.find(name);
    if (it != m_open.end() && it->second > 0) {
        it->second++;
        return 0;
    }
    // The first open asks the service manager for the service.
    if (m_smSessions == 0) return PLATFORM_RESULT(NotInitialized);
    // Also restarts at 1 a name whose entry was left at 0 by close.
    m_open[std::string(name)] = 1;
    return 0;
}

void Services::close(std::string_view name) {
    std::lock_guard lk(m_mutex);
    auto it = m_open.find(name);
    // An unmatched close changes nothing, so the count cannot wrap.
    if (it != m_open.end() && it->second > 0) it->second--;
}

bool Services::isOpen(std::string_view name) const {
    std::lock_guard lk(m_mutex);
    auto it = m_open.find(name);
    return it != m_open.end() && it->second > 0;
}

}  // namespace nxhost
