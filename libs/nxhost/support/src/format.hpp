#pragma once

// printf's formatting into a string, for the stand-in's messages and traces.

#include <string>

namespace nxhost {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace nxhost
