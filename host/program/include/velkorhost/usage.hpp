#pragma once

#include <string>

namespace velkorhost {

/** The usage text, with the key and controller mapping. */
std::string usage(const std::string& programName);

}  // namespace velkorhost
