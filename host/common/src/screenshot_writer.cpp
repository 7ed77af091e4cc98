#include "velkorhost/screenshot_writer.hpp"

#include <system_error>

namespace velkorhost {

namespace {

// The overlay's framebuffer size, for the picture before its first present.
// Not the framework's globals: the program's thread writes those.
constexpr u32 PanelWidth = 448;
constexpr u32 PanelHeight = 720;

}  // namespace

ScreenshotFiles screenshotFilesFor(const std::filesystem::path& framebufferFile) {
    ScreenshotFiles files;
    files.framebuffer = framebufferFile;
    files.screen = framebufferFile;
    files.screen.replace_extension(".screen.png");
    return files;
}

std::optional<std::string> writeScreenshot(const nxhost::Display& display, const nxhost::Image* background,
                                           const ScreenshotFiles& files) {
    nxhost::Image framebuffer(PanelWidth, PanelHeight);
    if (auto frame = display.lastFrame()) {
        if (auto image = nxhost::frameImage(*frame)) framebuffer = std::move(*image);
    }
    const nxhost::Image screen = nxhost::screenImage(display, background);

    const std::filesystem::path dir = files.framebuffer.parent_path();
    std::error_code ec;
    std::filesystem::create_directories(dir.empty() ? std::filesystem::path(".") : dir, ec);
    if (ec) return "cannot make the directory for " + files.framebuffer.string() + ": " + ec.message();
    std::string error;
    if (!nxhost::writePng(files.framebuffer, framebuffer, &error) || !nxhost::writePng(files.screen, screen, &error)) {
        return error;
    }
    return std::nullopt;
}

}  // namespace velkorhost
