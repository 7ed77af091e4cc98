#pragma once

#include <switch/types.h>

#include <cstddef>
#include <deque>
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

    /** How many of the latest changes log() keeps: an overlay opened for hours must not grow the heap. */
    static constexpr size_t LogLength = 256;

    void set(u64 aruid, bool permitted);
    bool permitted(u64 aruid) const;
    /** The latest changes (at most LogLength), in the order they were made. */
    std::vector<Change> log() const;
    void clearLog();

private:
    mutable std::mutex m_mutex;
    std::map<u64, bool> m_state;
    std::deque<Change> m_log;
};

}  // namespace nxhost
