#pragma once

#include <switch/types.h>

#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace nxhost {

/**
 * Which system services are open. A service can only be opened inside a
 * service-manager session; opening one twice counts, as on the console.
 */
class Services {
public:
    void openSm();
    void closeSm();
    bool smOpen() const;

    /** Opens @p name; fails when no service-manager session is open. */
    Result open(std::string_view name);
    void close(std::string_view name);
    bool isOpen(std::string_view name) const;

private:
    mutable std::mutex m_mutex;
    int m_smSessions = 0;
    std::map<std::string, int, std::less<>> m_open;
};

}  // namespace nxhost
