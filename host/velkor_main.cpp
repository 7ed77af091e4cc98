// velkor: the overlay on a simulated console.
#include <cstdio>
#include <string>

#include "nxhost/console.hpp"
#include "velkorhost/options.hpp"

int main(int argc, char** argv) {
    const std::string name = "velkor";
    velkorhost::ParseResult parsed = velkorhost::parseOptions(argc, argv);
    if (!parsed.options) {
        std::fprintf(stderr, "%s: %s\n\n%s", name.c_str(), parsed.error.c_str(), velkorhost::usage(name).c_str());
        return 2;
    }
    const velkorhost::HostOptions& options = *parsed.options;
    if (options.help) {
        std::fputs(velkorhost::usage(name).c_str(), stdout);
        return 0;
    }
    nxhost::Console::boot(options.console);
    std::printf("velkor: simulated console booted\n");
    return 0;
}
