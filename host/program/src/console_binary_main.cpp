#include "velkorhost/console_binary_main.hpp"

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
    return nxemu::runImage(*g_image, args);
}
}  // namespace

std::optional<ProgramMain> consoleBinaryProgram(const std::filesystem::path& file, std::string* error) {
    static std::optional<nxemu::Image> image;
    image = nxemu::loadImage(file, error);
    if (!image) return std::nullopt;
    g_image = &*image;
    // Its start-up code is its own: the built-in program's hooks do not run around it.
    nxhost::setProgramHooks(false);
    return &consoleBinaryMain;
}

}  // namespace velkorhost
