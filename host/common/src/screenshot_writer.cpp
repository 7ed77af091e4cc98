#include "velkorhost/screenshot_writer.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace velkorhost {

namespace {

// The overlay's framebuffer size, for the picture before its first present.
// Not the framework's globals: the program's thread writes those.
constexpr u32 PanelWidth = 448;
constexpr u32 PanelHeight = 720;

}  // namespace

std::optional<std::string> prepareScreenshotDirectory(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return ec.message();
    if (!std::filesystem::is_directory(dir, ec)) return "not a directory";
    // Only making a file tells: permissions say nothing of a read-only mount, or of root.
    std::string probe = (dir / ".velkor-probe-XXXXXX").string();
    const int fd = mkstemp(probe.data());
    if (fd < 0) return std::string("cannot make a file there: ") + std::strerror(errno);
    close(fd);
    unlink(probe.c_str());
    return std::nullopt;
}

ScreenshotFiles screenshotFilesFor(const std::filesystem::path& framebufferFile) {
    ScreenshotFiles files;
    files.framebuffer = framebufferFile;
    files.screen = framebufferFile;
    files.screen.replace_extension(".screen.png");
    return files;
}

std::optional<std::string> writeScreenshot(const nxhost::Display& display, const nxhost::Image* background,
                                           const ScreenshotFiles& files) {
    const std::filesystem::path dir = files.framebuffer.parent_path();
    std::error_code ec;
    std::filesystem::create_directories(dir.empty() ? std::filesystem::path(".") : dir, ec);
    if (ec) return "cannot make the directory for " + files.framebuffer.string() + ": " + ec.message();

    // Both pictures go to their files a row at a time: neither is ever held whole.
    std::optional<nxhost::FrameRows> frame;
    if (auto presented = display.lastFrame()) frame = nxhost::FrameRows::of(*presented);
    std::string error;
    const bool framebufferWritten =
        frame ? nxhost::writePng(files.framebuffer, frame->width(), frame->height(),
                                 [&](u32 y, u8* row) { frame->row(y, row); }, &error)
              : nxhost::writePng(files.framebuffer, PanelWidth, PanelHeight,
                                 [](u32, u8* row) { std::memset(row, 0, size_t(PanelWidth) * 4); }, &error);
    if (!framebufferWritten) return error;
    frame.reset();

    nxhost::ScreenRows screen(display, background);
    if (!nxhost::writePng(files.screen, nxhost::ScreenWidth, nxhost::ScreenHeight,
                          [&](u32 y, u8* row) { screen.row(y, row); }, &error)) {
        return error;
    }
    return std::nullopt;
}

}  // namespace velkorhost
