#pragma once

#include <switch/types.h>

#include <map>
#include <mutex>
#include <vector>

#include "nxhost/console.hpp"

namespace nxhost {

/**
 * Who may receive controller input, as the input system's permission
 * command set it, per applet resource user id. Everybody may until told not to.
 */
class InputPermissions {
public:
    explicit InputPermissions(const ConsoleConfig& config);

    struct Change {
        u64 aruid;
        bool permitted;
        bool operator==(const Change&) const = default;
    };

    void set(u64 aruid, bool permitted);
    bool permitted(u64 aruid) const;
    /** Every change in the order it was made. */
    std::vector<Change> log() const;
    void clearLog();

private:
    mutable std::mutex m_mutex;
    std::map<u64, bool> m_state;
    std::vector<Change> m_log;
};

}  // namespace nxhost
