#pragma once

#include <switch/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "nxhost/console.hpp"
#include "nxhost/screenshot.hpp"
#include "velkorhost/screenshot_writer.hpp"
#include "velkorhost/script.hpp"

namespace velkorhost {

/**
 * Carries out script steps on the simulated console: input through the
 * front-end side of the input device, waits with svcSleepThread on the
 * calling simulated thread, screenshots and checks of the console's state.
 */
class ScriptExecutor {
public:
    /**
     * @p background: the picture under the composited screen, the neutral one
     * if empty; @p combo: the buttons that `combo` presses; @p name: the
     * program's, before the lines that `heap` prints; @p programEnded: whether
     * the program has ended, for `wait end`.
     */
    ScriptExecutor(nxhost::Console& console, std::filesystem::path outDir, std::optional<nxhost::Image> background,
                   u64 combo, std::string name, std::function<bool()> programEnded);

    /** Carries out @p step; on failure, what went wrong (the caller adds the line). */
    std::optional<std::string> run(const ScriptStep& step);

    u64 assertionsPassed() const { return m_assertionsPassed; }
    const std::vector<ScreenshotFiles>& screenshots() const { return m_screenshots; }

private:
    void applyButtons();
    void sleepNs(u64 ns);
    void waitFrames(u64 frames);
    std::optional<std::string> waitEnd(const ScriptStep& step);
    std::optional<std::string> screenshot(const std::string& name);
    std::optional<std::string> check(const ScriptStep& step);
    void printHeap() const;

    nxhost::Console& m_console;
    std::filesystem::path m_outDir;
    std::optional<nxhost::Image> m_background;
    u64 m_combo;
    std::string m_name;
    std::function<bool()> m_programEnded;

    ButtonSet m_held;
    s32 m_stickPos[2][2] = {{0, 0}, {0, 0}};  // set by `stick`; held directions override it
    u64 m_assertionsPassed = 0;
    std::vector<ScreenshotFiles> m_screenshots;
};

}  // namespace velkorhost
