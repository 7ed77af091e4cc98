// The fatal-error screen: on the host, a line on stderr and the end of the process.
#include "nxhost/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace nxhost {

void endFatally(const char* line) noexcept {
    std::fflush(stdout);
    std::fputs(line, stderr);
    std::fflush(stderr);
    std::_Exit(FatalExitStatus);
}

}  // namespace nxhost
