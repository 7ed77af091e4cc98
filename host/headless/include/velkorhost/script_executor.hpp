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

    /** The program is a console binary: `heap` reports its heap as the binary's own, not counted. */
    void programHeapIsTheConsoleBinarys() { m_consoleBinary = true; }

    u64 assertionsPassed() const { return m_assertionsPassed; }
    const std::vector<ScreenshotFiles>& screenshots() const { return m_screenshots; }

    // One for each kind of step; run() picks it by the step's kind. Public so that the table can name them.
    std::optional<std::string> press(const ScriptStep& step);  ///< press and combo
    std::optional<std::string> hold(const ScriptStep& step);
    std::optional<std::string> release(const ScriptStep& step);
    std::optional<std::string> releaseAll(const ScriptStep& step);
    std::optional<std::string> stick(const ScriptStep& step);
    std::optional<std::string> touch(const ScriptStep& step);  ///< touch down and touch move
    std::optional<std::string> touchUp(const ScriptStep& step);
    std::optional<std::string> tap(const ScriptStep& step);
    std::optional<std::string> home(const ScriptStep& step);
    std::optional<std::string> power(const ScriptStep& step);
    std::optional<std::string> waitFrames(const ScriptStep& step);
    std::optional<std::string> waitNs(const ScriptStep& step);
    std::optional<std::string> waitEnd(const ScriptStep& step);
    std::optional<std::string> screenshot(const ScriptStep& step);
    std::optional<std::string> assertion(const ScriptStep& step);  ///< every assert, counted when it holds
    std::optional<std::string> printHeap(const ScriptStep& step);

private:
    void applyButtons();
    void sleepNs(u64 ns);
    std::optional<std::string> check(const ScriptStep& step);

    nxhost::Console& m_console;
    std::filesystem::path m_outDir;
    std::optional<nxhost::Image> m_background;
    u64 m_combo;
    std::string m_name;
    std::function<bool()> m_programEnded;

    ButtonSet m_held;
    s32 m_stickPos[2][2] = {{0, 0}, {0, 0}};  // set by `stick`; held directions override it
    u64 m_assertionsPassed = 0;
    bool m_consoleBinary = false;
    std::vector<ScreenshotFiles> m_screenshots;
};

}  // namespace velkorhost
