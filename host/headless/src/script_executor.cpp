// Script steps carried out on the simulated console: input, waits, screenshots and checks, each
// step's action picked from a table by its kind.
#include "velkorhost/script_executor.hpp"

#include <orvo.hpp>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <system_error>

#include "nxhost/display.hpp"
#include "nxhost/heap.hpp"
#include "nxhost/input.hpp"
#include "nxhost/kernel.hpp"
#include "nxhost/permissions.hpp"
#include "nxhost/process_table.hpp"
#include "nxhost/sdcard.hpp"
#include "velkorhost/frames_presented.hpp"
#include "velkorhost/options.hpp"
#include "velkorhost/refresh_grid.hpp"
#include "velkorhost/screenshot_writer.hpp"
#include "velkorhost/stick_directions.hpp"

namespace velkorhost {

namespace fs = std::filesystem;

namespace {

const char* permissionName(bool permitted) { return permitted ? "permitted" : "blocked"; }

}  // namespace

// Nothing is sent to the console here: the executor starts with no buttons held and both sticks at
// 0, 0. The console is kept by reference, so it must outlive the executor.
ScriptExecutor::ScriptExecutor(nxhost::Console& console, fs::path outDir, std::optional<nxhost::Image> background,
                               u64 combo, std::string name, std::function<bool()> programEnded)
    : m_console(console),
      m_outDir(std::move(outDir)),
      m_background(std::move(background)),
      m_combo(combo),
      m_name(std::move(name)),
      m_programEnded(std::move(programEnded)) {}

// Sends the whole held state, not a change to it, so each caller updates m_held or m_stickPos
// first and then calls this. Touches are not part of that state.
void ScriptExecutor::applyButtons() {
    nxhost::InputDevice& input = m_console.input();
    input.setButtons(m_held.buttons);
    for (unsigned stick = 0; stick < 2; stick++) {
        // Held directions win over a position that `stick` set.
        const HidAnalogStickState pos = stickFromDirections(stick, m_held.stickDirections)
                                            .value_or(HidAnalogStickState{m_stickPos[stick][0], m_stickPos[stick][1]});
        // m_stickPos is only read here. Once the held directions are let go, the next call puts
        // the stick back where `stick` left it.
        input.setStick(stick, pos.x, pos.y);
    }
}

// A zero length returns at once and never reaches svcSleepThread, where 0 means giving way to
// other threads, as the start of the script thread uses it.
void ScriptExecutor::sleepNs(u64 ns) {
    if (ns > 0) svcSleepThread(s64(ns));
}

std::optional<std::string> ScriptExecutor::waitEnd(const ScriptStep& step) {
    // Looked at every millisecond: on the virtual clock the end comes at the same moment every run.
    constexpr u64 PollNs = 1'000'000;
    // With a count of 0 the deadline is now, so the step passes only if the program has already
    // ended.
    const u64 deadline = nxhost::Kernel::get().nowNs() + step.count;
    while (!m_programEnded()) {
        const u64 now = nxhost::Kernel::get().nowNs();
        if (now >= deadline) return "the program did not end within " + step.text;
        // The last sleep is cut to end on the deadline: with 2.5 ms allowed, the sleeps are 1, 1
        // and 0.5 ms. The loop then asks m_programEnded once more before it gives up, so an end
        // right at the deadline still counts. The check above keeps the unsigned subtraction from
        // wrapping.
        sleepNs(std::min(PollNs, deadline - now));
    }
    return std::nullopt;
}

std::optional<std::string> ScriptExecutor::printHeap(const ScriptStep&) {
    // The number of the last refresh already reached: at 20 ms it is 1, since refresh 1 came at
    // 16,666,666 ns and refresh 2 comes at 33,333,333 ns.
    const u64 refresh = refreshBy(nxhost::Kernel::get().nowNs());
    const u64 frames = framesPresented(m_console.display());
    // Tested before counted(), so a console binary gets this line even in a build that counts the
    // heap.
    if (m_consoleBinary) {
        std::printf("%s: heap at refresh %" PRIu64 ", %" PRIu64
                    " frames presented: the console binary's own memory, not counted here\n",
                    m_name.c_str(), refresh, frames);
    } else if (!nxhost::heap::counted()) {
        std::printf("%s: heap at refresh %" PRIu64 ", %" PRIu64 " frames presented: not counted in this build\n",
                    m_name.c_str(), refresh, frames);
    } else {
        const nxhost::heap::Use program = nxhost::heap::programUse();
        const nxhost::heap::Use standIn = nxhost::heap::standInUse();
        std::printf("%s: heap at refresh %" PRIu64 ", %" PRIu64 " frames presented: the program's %" PRIu64
                    " bytes (peak %" PRIu64 ", budget %" PRIu64 "), the stand-in's %" PRIu64 " bytes (peak %" PRIu64
                    ")\n",
                    m_name.c_str(), refresh, frames, program.bytes, program.peakBytes, nxhost::heap::budget(),
                    standIn.bytes, standIn.peakBytes);
    }
    // Pushed out now, so that the line is not left in the buffer if the process ends abruptly in a
    // later step.
    std::fflush(stdout);
    return std::nullopt;
}

// Returns nothing when the assertion holds, otherwise what was expected and what was found. It
// changes no state: assertion() adds the prefix and keeps the count.
std::optional<std::string> ScriptExecutor::check(const ScriptStep& step) {
    using Kind = ScriptStep::Kind;
    switch (step.kind) {
        case Kind::AssertExists:
        case Kind::AssertAbsent: {
            const auto kind = m_console.sd().kind(step.text);
            const char* found = kind == nxhost::SdCard::Kind::File        ? "a file"
                                : kind == nxhost::SdCard::Kind::Directory ? "a directory"
                                                                          : "nothing";
            const bool exists = kind != nxhost::SdCard::Kind::Missing;
            // The right side is what the step wants, true for AssertExists and false for
            // AssertAbsent. A directory at the path counts as existing, so asserting it absent
            // fails with "found a directory".
            if (exists == (step.kind == Kind::AssertExists)) return std::nullopt;
            return "expected " + step.text + (exists ? " to be absent" : " to exist") + ", found " + found;
        }
        case Kind::AssertRunning:
        case Kind::AssertStopped: {
            const bool running = m_console.processes().isRunning(step.id);
            if (running == (step.kind == Kind::AssertRunning)) return std::nullopt;
            return "expected program " + formatProgramId(step.id) + (running ? " to be stopped" : " to run") + ", found it " +
                   (running ? "running" : "stopped");
        }
        case Kind::AssertInput: {
            std::string whose;
            u64 aruid = step.id;
            // The script gave the process id itself, so it is used as it stands. The other two
            // subjects must first be looked up among the running processes.
            if (step.subject == InputSubject::Aruid) {
                whose = "process " + std::to_string(aruid);
            } else {
                const bool home = step.subject == InputSubject::HomeMenu;
                auto pid = home ? m_console.processes().processId(nxhost::ProcessTable::HomeMenuProgramId)
                                : m_console.processes().applicationProcessId();
                // A subject that does not run fails the step whichever permission was expected,
                // even "blocked".
                if (!pid) return home ? "the home menu does not run" : "no game runs (--app ID starts one)";
                aruid = *pid;
                whose = std::string(home ? "the home menu" : "the game") + " (process " + std::to_string(aruid) + ")";
            }
            const bool permitted = m_console.permissions().permitted(aruid);
            if (permitted == step.permitted) return std::nullopt;
            return std::string("expected input ") + permissionName(step.permitted) + " for " + whose + ", found " +
                   permissionName(permitted);
        }
        case Kind::AssertFrames: {
            const u64 frames = framesPresented(m_console.display());
            const u64 n = step.count;
            // Indexed by the value of Comparison, so the order here must stay that of the enum.
            static const char* const OpNames[] = {"<", "<=", "==", ">=", ">"};
            // GreaterEqual has no test of its own: it is what remains at the end of the chain, so
            // a new comparison needs a branch here as well as a name above.
            const bool holds = step.comparison == Comparison::Less        ? frames < n
                               : step.comparison == Comparison::LessEqual ? frames <= n
                               : step.comparison == Comparison::Equal     ? frames == n
                               : step.comparison == Comparison::Greater   ? frames > n
                                                                          : frames >= n;
            const char* op = OpNames[int(step.comparison)];
            if (holds) return std::nullopt;
            return "expected frames presented " + std::string(op) + " " + std::to_string(n) + ", found " +
                   std::to_string(frames);
        }
        // The Actions table sends only the assert kinds here, and each has its case above. A new
        // assert kind needs one too, because an empty result is counted as a pass.
        default:
            return std::nullopt;
    }
}

// Holds the set for PressHoldNs, then restores what was held before and waits as long again, 100
// ms in all. A combo takes its buttons from m_combo, not from the step.
std::optional<std::string> ScriptExecutor::press(const ScriptStep& step) {
    // Needed for the release below. With L held and L+A pressed, clearing the set alone would drop
    // L too; or-ing this copy into the mask keeps L down and lets go of A only.
    const ButtonSet before = m_held;
    const ButtonSet set = step.kind == ScriptStep::Kind::Combo ? ButtonSet{m_combo, 0} : step.set;
    m_held.buttons |= set.buttons;
    m_held.stickDirections |= set.stickDirections;
    applyButtons();
    sleepNs(PressHoldNs);
    // Buttons that were held before the press stay held.
    m_held.buttons &= ~set.buttons | before.buttons;
    m_held.stickDirections &= ~set.stickDirections | before.stickDirections;
    applyButtons();
    // As long again with the buttons up, so that presses in a row count as presses.
    sleepNs(PressHoldNs);
    return std::nullopt;
}

// Adds to what is already held and takes no time, so the script needs a wait before the release
// for the buttons to be down for any while.
std::optional<std::string> ScriptExecutor::hold(const ScriptStep& step) {
    m_held.buttons |= step.set.buttons;
    m_held.stickDirections |= step.set.stickDirections;
    applyButtons();
    return std::nullopt;
}

// Holds are not counted: one release lets go of a button however many steps held it, and releasing
// one that is not held changes nothing.
std::optional<std::string> ScriptExecutor::release(const ScriptStep& step) {
    m_held.buttons &= ~step.set.buttons;
    m_held.stickDirections &= ~step.set.stickDirections;
    applyButtons();
    return std::nullopt;
}

std::optional<std::string> ScriptExecutor::releaseAll(const ScriptStep&) {
    m_held = ButtonSet{};
    // Clearing m_held alone is not enough, as applyButtons() would then fall back to the positions
    // that `stick` set.
    for (auto& pos : m_stickPos) pos[0] = pos[1] = 0;
    applyButtons();
    return std::nullopt;
}

// step.stick must be 0 or 1, as it indexes m_stickPos directly. While a direction of the same
// stick is held, the new position is only remembered and shows after the release.
std::optional<std::string> ScriptExecutor::stick(const ScriptStep& step) {
    m_stickPos[step.stick][0] = step.x;
    m_stickPos[step.stick][1] = step.y;
    applyButtons();
    return std::nullopt;
}

// Down and move are the same call, an update of touch 0, the one that touchUp() lifts. The
// coordinates must not be negative, since the casts would turn them into huge values.
std::optional<std::string> ScriptExecutor::touch(const ScriptStep& step) {
    m_console.input().touch(nxhost::TouchPoint{0, u32(step.x), u32(step.y)});
    return std::nullopt;
}

std::optional<std::string> ScriptExecutor::touchUp(const ScriptStep&) {
    m_console.input().untouch(0);
    return std::nullopt;
}

// The results of touch() and touchUp() can be dropped because both always succeed. The second wait
// keeps two taps in a row apart.
std::optional<std::string> ScriptExecutor::tap(const ScriptStep& step) {
    touch(step);
    sleepNs(PressHoldNs);
    touchUp(step);
    sleepNs(PressHoldNs);
    return std::nullopt;
}

// Returns without sleeping, as power() does, so a script that checks the effect needs a wait step
// first.
std::optional<std::string> ScriptExecutor::home(const ScriptStep&) {
    m_console.input().pressHome();
    return std::nullopt;
}

std::optional<std::string> ScriptExecutor::power(const ScriptStep&) {
    m_console.input().pressPower();
    return std::nullopt;
}

std::optional<std::string> ScriptExecutor::waitFrames(const ScriptStep& step) {
    // Counted on the refresh grid: the wait ends exactly at a refresh, where
    // the display presents first, so a screenshot then shows that frame.
    const u64 now = nxhost::Kernel::get().nowNs();
    // At 20 ms the last refresh is number 1, so a count of 1 aims at refresh 2, at 33,333,333 ns,
    // and sleeps 13,333,333 ns rather than a whole period. Working from refresh numbers keeps
    // rounding from adding up over many waits.
    const u64 target = refreshAt(refreshBy(now) + step.count);
    // A count of 0 gives a target at or before now, and the unsigned difference would wrap without
    // this test.
    if (target > now) sleepNs(target - now);
    return std::nullopt;
}

std::optional<std::string> ScriptExecutor::waitNs(const ScriptStep& step) {
    sleepNs(step.count);
    return std::nullopt;
}

// For a step text of "a.png" this writes a.png, the framebuffer, and a.screen.png, the composited
// screen, both under m_outDir.
std::optional<std::string> ScriptExecutor::screenshot(const ScriptStep& step) {
    ScreenshotFiles files = screenshotFilesFor(m_outDir / step.text);
    if (auto failure = writeScreenshot(m_console.display(), m_background ? &*m_background : nullptr, files)) {
        return "screenshot " + step.text + ": " + *failure;
    }
    // Listed only once both files are written, so the summary never names a screenshot whose step
    // failed.
    m_screenshots.push_back(std::move(files));
    return std::nullopt;
}

std::optional<std::string> ScriptExecutor::assertion(const ScriptStep& step) {
    std::optional<std::string> failure = check(step);
    if (failure) return "assertion failed: " + *failure;
    m_assertionsPassed++;
    return std::nullopt;
}

namespace {

using Action = std::optional<std::string> (ScriptExecutor::*)(const ScriptStep&);
using Kind = ScriptStep::Kind;

// The kind is not used to find the action. It is there so that actionsInKindOrder() can compare
// each row with its position.
struct StepAction {
    Kind kind;
    Action action;
};

// In the order of the kinds, so that a kind is its own index.
constexpr StepAction Actions[] = {
    {Kind::Press, &ScriptExecutor::press},
    {Kind::Hold, &ScriptExecutor::hold},
    {Kind::Release, &ScriptExecutor::release},
    {Kind::ReleaseAll, &ScriptExecutor::releaseAll},
    {Kind::Stick, &ScriptExecutor::stick},
    {Kind::TouchDown, &ScriptExecutor::touch},
    {Kind::TouchMove, &ScriptExecutor::touch},
    {Kind::TouchUp, &ScriptExecutor::touchUp},
    {Kind::Tap, &ScriptExecutor::tap},
    {Kind::Home, &ScriptExecutor::home},
    {Kind::Power, &ScriptExecutor::power},
    {Kind::Combo, &ScriptExecutor::press},
    {Kind::WaitFrames, &ScriptExecutor::waitFrames},
    {Kind::WaitNs, &ScriptExecutor::waitNs},
    {Kind::WaitEnd, &ScriptExecutor::waitEnd},
    {Kind::Screenshot, &ScriptExecutor::screenshot},
    {Kind::AssertExists, &ScriptExecutor::assertion},
    {Kind::AssertAbsent, &ScriptExecutor::assertion},
    {Kind::AssertRunning, &ScriptExecutor::assertion},
    {Kind::AssertStopped, &ScriptExecutor::assertion},
    {Kind::AssertInput, &ScriptExecutor::assertion},
    {Kind::AssertFrames, &ScriptExecutor::assertion},
    {Kind::Heap, &ScriptExecutor::printHeap},
};

// Evaluated at compile time. Two swapped rows fail in the loop, and a row missing at the end fails
// the size test.
constexpr bool actionsInKindOrder() {
    for (size_t i = 0; i < std::size(Actions); i++) {
        if (size_t(Actions[i].kind) != i) return false;
    }
    // Relies on Heap being the last kind: a kind added after it must take its place here.
    return std::size(Actions) == size_t(Kind::Heap) + 1;
}
static_assert(actionsInKindOrder(), "one action for each kind of step, in the kinds' order");

}  // namespace

// The kind is the index into Actions, and the range test keeps a value outside the enum from
// reading past the table. A returned message makes the script thread stop at this step.
std::optional<std::string> ScriptExecutor::run(const ScriptStep& step) {
    const size_t index = size_t(step.kind);
    if (index >= std::size(Actions)) return "a step of no known kind";
    return (this->*Actions[index].action)(step);
}

}  // namespace velkorhost
