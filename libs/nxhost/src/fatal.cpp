// The fatal-error screen: on the host, a line on stderr and the end of the process.
#include "fatal.hpp"

#include <switch.h>

#include <cstdio>
#include <cstdlib>

#include "nxhost/console.hpp"

namespace nxhost {

void endFatally(const char* line) noexcept {
    std::fflush(stdout);
    std::fputs(line, stderr);
    std::fflush(stderr);
    std::_Exit(FatalExitStatus);
}

}  // namespace nxhost

extern "C" void fatalThrow(Result err) {
    char line[96];
    std::snprintf(line, sizeof line, "fatal error: result 0x%08X (module %u, description %u)\n", err, R_MODULE(err),
                  R_DESCRIPTION(err));
    nxhost::endFatally(line);
}
