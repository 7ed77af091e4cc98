#include "velkorhost/console_binary_main.hpp"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "nxemu/console_binary.hpp"
#include "nxhost/console.hpp"

namespace velkorhost {

namespace {
// The front ends take a plain function, so the binary's entry finds its image here.
const nxemu::Image* g_image = nullptr;

int consoleBinaryMain(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    const int status = nxemu::runImage(*g_image, args);
    // What the emulated CPU ran: the cost of a run, measured in the console's own instructions.
    const nxemu::RunCounts counts = nxemu::lastRunCounts();
    std::printf("%s: the console binary ran %llu instructions, %llu before its first frame\n",
                std::filesystem::path(argc > 0 ? argv[0] : "velkor").filename().c_str(),
                static_cast<unsigned long long>(counts.instructions),
                static_cast<unsigned long long>(counts.toFirstFrame));
    std::fflush(stdout);
    return status;
}
}  // namespace

std::optional<ProgramMain> consoleBinaryProgram(const std::filesystem::path& file, std::string* error) {
    static std::optional<nxemu::Image> image;
    image = nxemu::loadImage(file, error);
    if (!image || !nxemu::loadCpuLibrary(error)) return std::nullopt;
    g_image = &*image;
    // Its start-up code is its own: the built-in program's hooks do not run around it.
    nxhost::setProgramHooks(false);
    return &consoleBinaryMain;
}

}  // namespace velkorhost
