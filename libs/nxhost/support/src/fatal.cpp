// The fatal-error screen: on the host, a line on stderr and the end of the process.
#include "nxhost/fatal.hpp"

#include <cstdio>
#include <cstdlib>

#include <switch/result.h>

namespace nxhost {

void formatFatalResult(char* out, size_t size, Result err) noexcept {
    std::snprintf(out, size, "fatal error: result 0x%08X (module %u, description %u)\n", err, R_MODULE(err),
                  R_DESCRIPTION(err));
}

void endFatally(const char* line) noexcept {
    std::fflush(stdout);
    std::fputs(line, stderr);
    std::fflush(stderr);
    std::_Exit(FatalExitStatus);
}

}  // namespace nxhost
