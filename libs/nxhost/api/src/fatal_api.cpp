// fatalThrow: the result in the console's words, then the fatal-error screen's end.
#include <switch.h>

#include <cstdio>

#include "nxhost/fatal.hpp"

extern "C" void fatalThrow(Result err) {
    char line[96];
    std::snprintf(line, sizeof line, "fatal error: result 0x%08X (module %u, description %u)\n", err, R_MODULE(err),
                  R_DESCRIPTION(err));
    nxhost::endFatally(line);
}
