// fatalThrow: the result in the console's words, then the fatal-error screen's end.
#include <switch.h>

#include "nxhost/fatal.hpp"

extern "C" void fatalThrow(Result err) {
    char line[96];
    nxhost::formatFatalResult(line, sizeof line, err);
    nxhost::endFatally(line);
}
