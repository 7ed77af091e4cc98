#pragma once

#include <switch/types.h>

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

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
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    /** Hashed: every file-system call asks whether its service is open, and a tree compared the name with several. */
    std::unordered_map<std::string, int, NameHash, std::equal_to<>> m_open;
};

}  // namespace nxhost
