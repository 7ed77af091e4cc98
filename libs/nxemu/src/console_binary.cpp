// The run of a console binary: its process made, its main thread run, the process gone.
#include "nxemu/console_binary.hpp"

#include "nxhost/heap.hpp"
#include "process.hpp"

namespace nxemu {

namespace {
RunCounts g_lastRun;
}  // namespace

int runImage(const Image& image, const std::vector<std::string>& args) {
    // The program's heap is the console's memory, mapped; what the emulator allocates is not it.
    const nxhost::heap::ProgramThread notProgram(false);
    Process process(image, args);
    const int status = process.run();
    g_lastRun = process.counts();
    return status;
}

RunCounts lastRunCounts() { return g_lastRun; }

}  // namespace nxemu
