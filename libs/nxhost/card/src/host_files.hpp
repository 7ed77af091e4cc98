#pragma once

// What the card's host-directory code shares: a host call's failure as a result, host paths joined.

#include <switch/types.h>

#include <string>
#include <string_view>

namespace nxhost {

/** The result for a failed host call, by its errno. */
Result resultFromErrno(int err);

/** Appends @p name to the host directory @p dir. */
inline void appendName(std::string* dir, std::string_view name) {
    if (*dir != "/") *dir += '/';
    *dir += name;
}

/** The host path of @p name in @p dir. */
inline std::string join(const std::string& dir, std::string_view name) {
    std::string out;
    out.reserve(dir.size() + 1 + name.size());
    out += dir;
    appendName(&out, name);
    return out;
}

}  // namespace nxhost
