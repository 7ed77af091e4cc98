#pragma once

#include <string>
#include <string_view>

namespace testsupport {

/**
 * A module's toolbox.json with its three keys, @p extra (members with their leading comma)
 * before the closing brace. The tid and name go in as given, unescaped: a test can write an
 * escape, or break the JSON, on purpose.
 */
inline std::string manifest(std::string_view tid, std::string_view name, bool reboot = false,
                                std::string_view extra = {}) {
    std::string text = "{\"tid\": \"";
    text += tid;
    text += "\", \"name\": \"";
    text += name;
    text += "\", \"requires_reboot\": ";
    text += reboot ? "true" : "false";
    text += extra;
    text += "}";
    return text;
}

}  // namespace testsupport
