/*
 * Formats into a 256-byte stack buffer first, and only a text that does not fit is formatted
 * again, into a string of the measured length.
 */
#include "format.hpp"

#include <cstdarg>
#include <cstdio>

namespace nxhost {

std::string format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    char small[256];
    // Each pass consumes its argument list, so the first works on a copy.
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    std::string out;
    if (n < 0) {
        out = fmt;
    } else if (size_t(n) < sizeof small) {
        out.assign(small, size_t(n));
    } else {
        out.resize(size_t(n) + 1);
        std::vsnprintf(out.data(), out.size(), fmt, ap);
        out.resize(size_t(n));
    }
    va_end(ap);
    return out;
}

}  // namespace nxhost
