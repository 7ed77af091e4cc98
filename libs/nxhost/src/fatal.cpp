// The fatal-error screen: on the host, a line on stderr and the end of the process.
#include <switch.h>

#include <cstdio>
#include <cstdlib>

#include "nxhost/console.hpp"

extern "C" void fatalThrow(Result err) {
    std::fflush(stdout);
    std::fprintf(stderr, "fatal error: result 0x%08X (module %u, description %u)\n", err, R_MODULE(err),
                 R_DESCRIPTION(err));
    std::fflush(stderr);
    std::_Exit(nxhost::FatalExitStatus);
}
