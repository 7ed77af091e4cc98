#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "nxhost/display.hpp"
#include "nxhost/screenshot.hpp"

namespace velkorhost {

/** The two pictures of one screenshot. */
struct ScreenshotFiles {
    std::filesystem::path framebuffer;  ///< NAME.png, 448 x 720
    std::filesystem::path screen;       ///< NAME.screen.png, 1920 x 1080
};

/**
 * Writes what the display shows now as @p files: the framebuffer last
 * presented (448 x 720; a transparent panel before the first present) and the
 * composited screen over @p background (the neutral picture when null).
 * Makes the directories. On failure, what went wrong.
 */
std::optional<std::string> writeScreenshot(const nxhost::Display& display, const nxhost::Image* background,
                                           const ScreenshotFiles& files);

/**
 * Makes the directory screenshots go to, if missing, and checks that a file can be made in it;
 * otherwise why not, so that a run can stop before its first screenshot finds out.
 */
std::optional<std::string> prepareScreenshotDirectory(const std::filesystem::path& dir);

/** NAME.png and NAME.screen.png for @p framebufferFile (NAME.png). */
ScreenshotFiles screenshotFilesFor(const std::filesystem::path& framebufferFile);

}  // namespace velkorhost
