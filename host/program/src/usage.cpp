#include "velkorhost/usage.hpp"

#include "velkorhost/options.hpp"
#include "velkorhost/window_controls.hpp"

// Beside the host program's entry rather than the options it lists: the text
// ends with the window's key and controller mapping.
namespace velkorhost {

std::string usage(const std::string& programName) {
    return "Usage: " + programName + " [OPTIONS] [-- PROGRAM ARGUMENTS]\n\nRuns the overlay " + programName +
           R"( on a simulated console: in a window, or headless
under a script.

)" + optionsUsage() + "\n" + controlsHelp();
}

}  // namespace velkorhost
