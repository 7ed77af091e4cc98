// The main loop and the event poller together: orvo::loop runs on the simulated console while a
// driver thread presses buttons. Each scenario runs in a child process of its own, because the
// renderer stays bound to the first console it was set up on.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <orvo.hpp>
#include <string>
#include <thread>
#include <vector>

#include "item_list.hpp"
#include "nxhost/console.hpp"
#include "nxhost/display.hpp"
#include "nxhost/faults.hpp"
#include "nxhost/input.hpp"
#include "nxhost/kernel.hpp"
#include "nxhost/permissions.hpp"
#include "nxhost/process_table.hpp"
#include "nxhost/program.hpp"
#include "runtime_fixtures.hpp"
#include "temp_dir.hpp"

#if defined(__SANITIZE_THREAD__)
// A scenario's child ends with _Exit, before a race report could change its status: stop at the first race.
extern "C" const char* __tsan_default_options() { return "halt_on_error=1"; }
#endif

namespace {

using namespace rttest;
using nxhost::ClockMode;
using nxhost::Console;
using orvo::impl::LaunchFlags;

// The combination that opens and closes the overlay in scenarios without a settings file.
// Scenarios that write key_combo press the combination they configured instead.
constexpr u64 Combo = L | Down | RS;
constexpr u64 Game = 0x0100000000010000;
// The scenarios recognise the poller in the kernel's thread lists by this number alone. No other
// thread of a scenario may share it, which is why the driver is created with a different priority.
constexpr int PollerPriority = 0x2C;
constexpr int DriverPriority = 0x3B;

/* What the scenario's objects report, shared by the main loop, the poller and the driver. */
Recorder g_rec;
std::atomic<int> g_frames{0};
// Counts frames drawn at exactly full opacity. The main loop increments it while the driver waits
// on it in waitFullFrames, so it has to be atomic.
std::atomic<int> g_fullFrames{0};

// Rounds to one decimal so that opacities can be compared as text. A float step such as 0.6 has no
// exact binary value, yet it prints as "0.6", which the FadeIn and FadeOut strings rely on.
std::string opacityText(float opacity) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.1f", double(opacity));
    return buf;
}

/** The overlay under test: a four-row screen that reports every frame's opacity; X closes it. */
class LoopOverlay : public TestOverlay {
public:
    LoopOverlay() : TestOverlay(g_rec) {
        makeInitialGui = [] {
            auto gui = std::make_unique<TestGui>(g_rec, "main");
            // Runs on each update of the screen and puts one "frame" line in the log. The fade
            // checks read their whole sequence from these lines, so a skipped or additional update
            // shows up as a text difference.
            gui->onUpdate = [] {
                const float opacity = orvo::gfx::Renderer::getOpacity();
                g_rec.add("frame " + opacityText(opacity));
                g_frames++;
                // Compares the float itself, not its rounded text: 0.96 would be logged as "frame
                // 1.0" but would not count as a full frame here.
                if (opacity == 1.0F) g_fullFrames++;
            };
            gui->onInput = [](u64 keysDown, u64, const HidTouchState&, HidAnalogStickState, HidAnalogStickState) {
                if (keysDown & X) orvo::Overlay::get()->close();
                return false;
            };
            return gui;
        };
    }

    // The base class logs "initServices" first and the poller's line follows, in the order the
    // first scenario expects. By the time the loop calls this, the poller must already exist and
    // be started, otherwise the line is missing or ends in "started=0".
    void initServices() override {
        TestOverlay::initServices();
        for (const nxhost::ThreadInfo& t : nxhost::Kernel::get().threads()) {
            if (t.priority != PollerPriority) continue;
            g_rec.add("poller stack=" + std::to_string(t.stackSize) + " provided=" + std::to_string(t.stackProvided) +
                      " core=" + std::to_string(t.cpuid) + " started=" + std::to_string(t.started));
        }
    }

    // Looks at the console before the base class logs "exitServices", so the "teardown" line shows
    // what was already taken down when the services are about to end: the poller must be out of
    // the list of live threads and the layers destroyed.
    void exitServices() override {
        bool pollerLeft = false;
        for (const nxhost::ThreadInfo& t : nxhost::Kernel::get().threads())
            pollerLeft = pollerLeft || t.priority == PollerPriority;
        // Starts true and is cleared by the first layer still in place, so one remaining layer is
        // enough to report "kept".
        bool layerDestroyed = true;
        for (const nxhost::LayerInfo& layer : Console::get().display().layers())
            layerDestroyed = layerDestroyed && layer.destroyed;
        // Stays empty when B has already popped the last screen, which is why Teardown has no
        // "drawn" part. If a screen is still there, as after close(), its draws are compared with
        // its updates to show that no frame was updated without being drawn.
        std::string drawn;
        if (TestGui* gui = current())
            drawn =
                gui->list->draws == gui->updates ? " drawn=every frame" : " drawn=" + std::to_string(gui->list->draws);
        g_rec.add(std::string("teardown poller=") + (pollerLeft ? "left" : "gone") +
                  " layer=" + (layerDestroyed ? "destroyed" : "kept") + drawn);
        TestOverlay::exitServices();
    }
};

/** Presses buttons on the simulated console and waits, on its own simulated thread. */
class Driver {
public:
    nxhost::InputDevice& input() { return Console::get().input(); }

    void press(u64 keys) {
        // Logged before the button changes, so whatever the press causes comes after this line.
        // The leading "> " marks it as the driver's: between() leaves it out, while find() can
        // still use it as a bookmark.
        g_rec.add("> press " + keyNames(keys));
        input().press(keys);
    }
    void release(u64 keys) {
        g_rec.add("> release " + keyNames(keys));
        input().release(keys);
    }
    /** Presses and, after a few poll periods, releases. */
    void tap(u64 keys) {
        press(keys);
        sleepMs(60);
        release(keys);
    }
    void home() {
        g_rec.add("> home");
        input().pressHome();
    }
    void power() {
        g_rec.add("> power");
        input().pressPower();
    }
    void mark(const std::string& what) { g_rec.add("> " + what); }
    /** Touches @p x, @p y and lifts the finger again a few poll periods later. */
    void tapAt(u32 x, u32 y) {
        // Touches are logged as "> tap", whereas tap() for buttons logs "> press" and "> release".
        // ARealElementTree filters on that difference.
        g_rec.add("> tap " + std::to_string(x) + "," + std::to_string(y));
        input().touch(nxhost::TouchPoint{0, x, y});
        sleepMs(60);
        input().untouch(0);
        sleepMs(60);
    }
    /** The combo, then long enough for the fade-in to end. */
    void openWithCombo() {
        tap(Combo);
        sleepMs(300);
    }

    // svcSleepThread takes nanoseconds. The cast comes before the multiplication because the
    // product would overflow an int from 2148 ms on; 60 ms becomes 60,000,000.
    static void sleepMs(int ms) { svcSleepThread(s64(ms) * 1'000'000); }

    /** Waits until @p done holds, checking every millisecond; false after @p timeoutMs, a bound for failures. */
    static bool waitFor(const std::function<bool()>& done, int timeoutMs = 20000) {
        // Counts rounds, not elapsed time: each round sleeps one millisecond, so the default of
        // 20000 rounds is at least 20 seconds of the scenario's clock. The condition is tested
        // once more after the last sleep, so a result that arrives then still counts.
        for (int waited = 0; waited < timeoutMs; waited++) {
            if (done()) return true;
            sleepMs(1);
        }
        return done();
    }

    /** Waits until the input thread has polled once more: it has seen what is held now. */
    bool waitForPoll() {
        const u64 target = input().samplingNumber() + 2;  // a pad and a touch screen sample
        return waitFor([&] { return input().samplingNumber() >= target; });
    }

    /** Holds @p keys until @p handled holds: on the real clock a poll may come late. */
    bool pressUntil(u64 keys, const std::function<bool()>& handled) {
        // The condition must not hold before the press. The callers search the whole log for a
        // line, so a line left from an earlier press would end the wait at once and release the
        // keys before a poll could see them.
        press(keys);
        const bool seen = waitFor(handled);
        release(keys);
        return seen;
    }

    /** Waits until at least @p n more frames at full opacity have been drawn. */
    static bool waitFullFrames(int n) {
        // The target is relative to the count at the time of the call, so earlier frames do not
        // satisfy it: with 5 full frames drawn and n = 3 it waits for the 8th.
        const int target = g_fullFrames + n;
        return waitFor([&] { return g_fullFrames >= target; });
    }
};

// What one child process is set up with. The defaults give a virtual clock, a bare program name as
// the argument list, no settings file and no injected faults; a scenario sets what differs. It has
// to outlive runLoop, since the driver thread runs the script through a pointer into it.
struct Scenario {
    ClockMode clock = ClockMode::Virtual;
    std::vector<std::string> args = {"velkor"};
    std::optional<std::string> config;
    std::vector<nxhost::FaultRule> faults;
    std::function<void(Driver&)> script;
};

// The thread's argument is the address of the scenario's script. It stays valid because runLoop
// waits for this thread before it returns.
void driverMain(void* arg) {
    Driver driver;
    (*static_cast<const std::function<void(Driver&)>*>(arg))(driver);
    g_rec.add("> done");
}

/**
 * Boots a console, starts the driver and runs orvo::loop to its end on this
 * thread. Returns what was reported, in order.
 */
template <typename TOverlay, LaunchFlags flags>
std::vector<std::string> runLoop(const Scenario& s) {
    testsupport::TempDir card;
    // The card is filled before the console boots with it as its SD root, so the settings are in
    // place before anything can read them. Without a config no file is written and the default
    // combination applies.
    if (s.config) card.write("config/orvo/config.ini", *s.config);

    // The clock is chosen with the reset, and this thread is attached afterwards because it acts
    // as the console's main thread: it runs the loop and makes system calls. The detach at the end
    // is the counterpart.
    nxhost::Kernel::get().reset(s.clock);
    nxhost::Kernel::get().attachCurrentThread();
    nxhost::ConsoleConfig cfg;
    cfg.sdRoot = card.path();
    // Gives the process table a running application, so there is a game whose input can be taken
    // away and given back.
    cfg.application = Game;
    cfg.faults = s.faults;
    Console::boot(cfg);
    // On the console the start-up code calls this before main and __appExit after it. Here the
    // loop is called directly, so both calls are made by hand around it.
    __appInit();

    Thread driver;
    // A null stack pointer makes threadCreate allocate the 64 KiB itself, and -2 selects the
    // default core. The thread does not run until threadStart. The const_cast is needed because
    // the argument is a plain void pointer; driverMain restores the const.
    threadCreate(&driver, driverMain, const_cast<std::function<void(Driver&)>*>(&s.script), nullptr, 0x10000,
                 DriverPriority, -2);
    threadStart(&driver);

    // The loop takes char pointers as main does, so it gets pointers into a private copy of the
    // arguments. The copy must not change once argv is built. The closing null follows main's
    // convention and is not part of the count passed on.
    std::vector<std::string> argStrings = s.args;
    std::vector<char*> argv;
    for (std::string& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = orvo::loop<TOverlay, flags>(int(argStrings.size()), argv.data());
    g_rec.add("loop returned " + std::to_string(rc));

    // The loop can return while the script is still sleeping or releasing a button. The driver
    // uses the console and the log until its last line, so it has to finish before __appExit and
    // before the log is read.
    threadWaitForExit(&driver);
    threadClose(&driver);
    __appExit();
    nxhost::Kernel::get().detachCurrentThread();
    return g_rec.lines();
}

/** Checks made in the child; each failure is written to stderr. */
struct Checks {
    // Failures are gathered as text because the checks run in the child process, where the parent
    // sees the exit status and stderr. One failed check does not stop those after it.
    std::vector<std::string> failures;
    void expect(bool ok, const std::string& what) {
        if (!ok) failures.push_back(what);
    }
    void expectEq(const std::string& actual, const std::string& expected, const std::string& what) {
        if (actual != expected) failures.push_back(what + "\n  actual:   " + actual + "\n  expected: " + expected);
    }
};

/**
 * Runs @p body in this (child) process and ends it: status 0 when every
 * check passed. A watchdog ends a scenario that hangs.
 */
[[noreturn]] void inChild(const std::function<void(Checks&, std::vector<std::string>&)>& body) {
    // A host thread with a host sleep, so it fires after 60 real seconds even if the simulated
    // clock has stopped. Status 3 differs from the 0 that expectScenario demands, so a hang fails
    // the test, and the log printed so far shows how far it came.
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        std::fputs("scenario timed out; log so far:\n", stderr);
        for (const std::string& l : g_rec.lines()) std::fprintf(stderr, "  %s\n", l.c_str());
        std::_Exit(3);
    }).detach();
    Checks checks;
    std::vector<std::string> lines;
    body(checks, lines);
    for (const std::string& f : checks.failures) std::fprintf(stderr, "%s\n", f.c_str());
    if (!checks.failures.empty()) {
        std::fputs("log:\n", stderr);
        for (const std::string& l : lines) std::fprintf(stderr, "  %s\n", l.c_str());
    }
    std::fflush(stderr);
    // Ends the process at once, without static destructors or exit handlers, while the watchdog is
    // still asleep and refers to g_rec. _Exit need not flush streams, hence the flush before it.
    std::_Exit(checks.failures.empty() ? 0 : 1);
}

/* Reading the log. */

constexpr size_t None = size_t(-1);

// Matches whole lines. A missing line gives None, the largest size_t, which compares as later than
// any real index. A search that starts at None finds nothing and gives None again, so chained
// searches stay missing.
size_t find(const std::vector<std::string>& lines, const std::string& line, size_t from = 0) {
    for (size_t i = from; i < lines.size(); i++)
        if (lines[i] == line) return i;
    return None;
}

size_t count(const std::vector<std::string>& lines, const std::string& line) {
    return size_t(std::count(lines.begin(), lines.end(), line));
}

/**
 * The lines in [from, to) without the driver's, a run of equal lines
 * written once with "+" after it.
 */
std::string between(const std::vector<std::string>& lines, size_t from, size_t to) {
    std::string out;
    std::string last;
    bool repeated = false;
    if (from == None) return "<missing start>";
    // An end of None is cut to the size of the log, so a missing end marker means "up to the last
    // line". A missing start was answered above with a text that no expected string equals.
    to = std::min(to, lines.size());
    for (size_t i = from; i < to; i++) {
        // Skipped before the comparison with the previous line, so a driver line does not break a
        // run: "frame 1.0", "> release RS", "frame 1.0" gives "frame 1.0+", and three equal lines
        // give the same single "+".
        if (lines[i].rfind("> ", 0) == 0) continue;
        if (lines[i] == last) {
            if (!repeated) out += "+";
            repeated = true;
            continue;
        }
        if (!out.empty()) out += " | ";
        out += lines[i];
        last = lines[i];
        repeated = false;
    }
    return out;
}

using Check = std::function<void(Checks&, const std::vector<std::string>&)>;

/** Runs @p s in a child process and makes @p check there on what was reported. */
template <typename TOverlay = LoopOverlay, LaunchFlags flags = LaunchFlags::CloseOnExit>
void expectScenario(const Scenario& s, const Check& check) {
    EXPECT_EXIT(inChild([&](Checks& c, std::vector<std::string>& lines) {
                    // The log goes into inChild's own vector, so it can be printed when a check
                    // fails. The check runs in the same child, where the console of the scenario
                    // can still be queried for permissions, frames and closed threads.
                    lines = runLoop<TOverlay, flags>(s);
                    check(c, lines);
                }),
                ::testing::ExitedWithCode(0), "");
}

class LoopTest : public ::testing::Test {
protected:
    // In this style the child starts the test program afresh and runs the test again up to its
    // EXPECT_EXIT. Scenario set-up therefore runs in both processes and must give the same result
    // in each. Script and check both run in the child, so they can share local variables by
    // reference, but nothing they store reaches the parent.
    static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Five steps of 0.2. The "+" demands at least a second frame at full opacity, without fixing how
// many there are.
const std::string FadeIn = "onShow | frame 0.2 | frame 0.4 | frame 0.6 | frame 0.8 | frame 1.0+";
// Begins at 0.8 because the full frames belong to the time before onHide. There is no "+" at the
// end: exactly one frame is drawn at 0.0 and then drawing stops.
const std::string FadeOut = "onHide | frame 0.8 | frame 0.6 | frame 0.4 | frame 0.2 | frame 0.0";
// The order of shutting down after B has removed the last screen: the poller and the layer are
// gone before exitServices, and the overlay is destroyed last.
const std::string Teardown = "teardown poller=gone layer=destroyed | exitServices | ~Overlay";

TEST_F(LoopTest, ComboOpensAtItsLastButtonAndTogglesOnARepress) {
    Scenario s;
    s.script = [](Driver& d) {
        d.sleepMs(100);
        d.press(L);
        d.sleepMs(60);
        d.press(Down);
        d.sleepMs(60);
        d.press(RS);  // opens
        d.sleepMs(300);
        d.release(RS);
        d.sleepMs(60);
        d.mark("repress");
        // L and Down are still held, so this single button completes the combination again. It
        // shows that neither opening nor closing needs the other two to be released first.
        d.press(RS);  // closes
        d.sleepMs(400);
        d.release(Combo);
        d.sleepMs(60);
        d.press(Combo);  // all at once: opens
        d.sleepMs(300);
        d.release(Combo);
        d.sleepMs(60);
        d.tap(B);
    };
    expectScenario(s, [](Checks& c, const std::vector<std::string>& lines) {
        const size_t last = find(lines, "> press RS");
        c.expectEq(between(lines, 0, last),
                   "initServices | poller stack=4096 provided=0 core=-2 started=1 | loadInitialGui | main.createUI",
                   "nothing shows before the combo is complete");
        const size_t repress = find(lines, "> repress");
        c.expectEq(between(lines, last, repress), FadeIn, "the press of the last button opens");
        // The first opening pressed the buttons one by one, so this joined line first appears
        // where all three go down together.
        const size_t again = find(lines, "> press L+DDOWN+RS");
        c.expectEq(between(lines, find(lines, "onHide", repress), again), FadeOut, "a re-press closes");
        c.expectEq(between(lines, again, find(lines, "> press B")), FadeIn, "the combo opens again");
    });
}

TEST_F(LoopTest, ComboDuringTheFadeOutDoesNotReopen) {
    Scenario s;
    s.script = [](Driver& d) {
        d.sleepMs(50);
        d.press(Combo);
        d.sleepMs(300);
        d.release(RS);
        d.sleepMs(40);
        d.press(RS);  // closes
        d.sleepMs(25);
        d.release(RS);
        d.sleepMs(25);
        d.mark("during fade-out");
        // About 50 ms after the closing press, meant to fall between the first and the last frame
        // of the fade. The check confirms from the log that it did, since otherwise the scenario
        // would prove nothing.
        d.press(RS);  // an open request while closing
        d.sleepMs(500);
        d.release(Combo);
        d.sleepMs(60);
        d.mark("reopen");
        d.openWithCombo();
        d.tap(B);
    };
    expectScenario(s, [](Checks& c, const std::vector<std::string>& lines) {
        const size_t during = find(lines, "> during fade-out");
        c.expect(during != None && during < find(lines, "frame 0.0"), "the second press must land in the fade-out");
        // The range runs on to "> reopen", half a second later, so an onShow caused by the second
        // press would appear after the fade-out and make the texts differ.
        c.expectEq(between(lines, find(lines, "onHide"), find(lines, "> reopen")), FadeOut, "the overlay stays closed");
        c.expect(count(lines, "onShow") == 2, "opened twice");
    });
}

TEST_F(LoopTest, HomeAndPowerWhileOpenFadeOutAndGiveInputBack) {
    std::vector<std::string> permitted;
    Scenario s;
    // Filled by the driver thread and read by the check without a lock. That works because runLoop
    // has waited for the driver to end before the check runs.
    s.script = [&permitted](Driver& d) {
        const u64 homeMenu = *Console::get().processes().processId(nxhost::ProcessTable::HomeMenuProgramId);
        const u64 game = *Console::get().processes().applicationProcessId();
        auto snapshot = [&] {
            auto& p = Console::get().permissions();
            // One digit each for the home menu, the game and process id 0. "001" means that the
            // first two are cut off from input while id 0 still gets it, as expected while the
            // overlay is open.
            permitted.push_back(std::to_string(p.permitted(homeMenu)) + std::to_string(p.permitted(game)) +
                                std::to_string(p.permitted(0)));
        };
        d.sleepMs(50);
        d.home();  // closed: nothing
        d.sleepMs(100);
        d.power();
        d.sleepMs(100);
        snapshot();
        d.openWithCombo();
        snapshot();
        d.home();
        d.sleepMs(300);
        snapshot();
        d.openWithCombo();
        d.power();
        d.sleepMs(300);
        snapshot();
        d.openWithCombo();
        d.tap(B);
    };
    expectScenario(s, [&permitted](Checks& c, const std::vector<std::string>& lines) {
        c.expectEq(between(lines, find(lines, "main.createUI"), find(lines, "> press L+DDOWN+RS")), "main.createUI",
                   "home and power do nothing while closed");
        // The search starts at the first onShow to pass over the home press made while the overlay
        // was closed. The power press is searched from here for the same reason.
        const size_t home = find(lines, "> home", find(lines, "onShow"));
        c.expectEq(between(lines, find(lines, "onHide", home), find(lines, "> press L+DDOWN+RS", home)), FadeOut,
                   "home while open");
        const size_t power = find(lines, "> power", home);
        c.expectEq(between(lines, find(lines, "onHide", power), find(lines, "> press L+DDOWN+RS", power)), FadeOut,
                   "power while open");
        std::string all;
        for (const std::string& p : permitted) all += p + " ";
        // Four snapshots: after both buttons while closed, after opening, after home and after
        // power.
        c.expectEq(all, "111 001 111 111 ", "input taken while open and given back after");

        // Each opening forbids the home menu and the game and permits 0; each closing permits all.
        const u64 homeMenu = *Console::get().processes().processId(nxhost::ProcessTable::HomeMenuProgramId);
        const u64 game = *Console::get().processes().applicationProcessId();
        using Change = nxhost::InputPermissions::Change;
        const std::vector<Change> open = {{homeMenu, false}, {game, false}, {0, true}};
        const std::vector<Change> close = {{homeMenu, true}, {game, true}, {0, true}};
        std::vector<Change> expected;
        // Three openings and three closings: home ends the first, power the second and B the
        // third.
        for (int i = 0; i < 3; i++) {
            expected.insert(expected.end(), open.begin(), open.end());
            expected.insert(expected.end(), close.begin(), close.end());
        }
        // Compares the complete log of changes, so a redundant change fails too, for example one
        // made by home or power while the overlay was closed.
        c.expect(Console::get().permissions().log() == expected, "the permission changes, in order");
    });
}

TEST_F(LoopTest, SkipComboOpensAtFullOpacityOnceOnly) {
    // The two argument lists differ in spelling and position: the option must be recognised
    // whatever its letter case, and also in the very first place, where the program name usually
    // stands.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"velkor", "--SKIPcombo"}, std::vector<std::string>{"--skipCombo", "x"}}) {
        SCOPED_TRACE(args[0]);
        Scenario s;
        s.args = args;
        s.script = [](Driver& d) {
            d.sleepMs(5);
            d.tap(A);  // before the first frame
            d.sleepMs(200);
            d.tap(Combo);  // closes
            d.sleepMs(300);
            d.mark("reopen");
            d.openWithCombo();
            d.tap(B);
        };
        expectScenario(s, [](Checks& c, const std::vector<std::string>& lines) {
            const std::string opening = between(lines, find(lines, "onShow"), lines.size());
            // A search that may match only at position 0 is a prefix test. The frames after the
            // second one are left open, and the message is cut to 80 characters to stay readable.
            c.expect(opening.rfind("onShow | frame 1.0 | main.screen(A) | frame 1.0", 0) == 0,
                     "the first frame is opaque and its dispatch has the keys pressed since start: " +
                         opening.substr(0, 80));
            c.expectEq(between(lines, find(lines, "> reopen"), find(lines, "> press B")), FadeIn,
                       "the next opening fades in");
        });
    }
}

TEST_F(LoopTest, KeysPressedDuringTheFadeInAreDiscarded) {
    Scenario s;
    s.script = [](Driver& d) {
        d.sleepMs(50);
        d.press(Combo);
        // Puts the press of A a little after the start of the fade. The check compares its place
        // in the log with onShow and the first full frame, so a change in fade timing fails there
        // and does not pass unnoticed.
        d.sleepMs(30);
        d.tap(A);
        d.sleepMs(300);
        d.release(Combo);
        d.tap(X);
    };
    expectScenario<LoopOverlay, LaunchFlags::None>(s, [](Checks& c, const std::vector<std::string>& lines) {
        const size_t pressA = find(lines, "> press A");
        c.expect(pressA > find(lines, "onShow") && pressA < find(lines, "frame 1.0"),
                 "A must be pressed during the fade-in");
        // Gathers each line that reports keys reaching a screen. The exact comparison therefore
        // rules out A and also the buttons of the combination itself.
        std::string dispatched;
        for (const std::string& l : lines)
            if (l.find(".screen(") != std::string::npos) dispatched += l + " ";
        c.expectEq(dispatched, "main.screen(X) ", "only X reaches the screen");
    });
}

TEST_F(LoopTest, BEndsTheLoopWithCloseOnExit) {
    Scenario s;
    s.script = [](Driver& d) {
        d.sleepMs(50);
        d.openWithCombo();
        d.tap(B);
    };
    expectScenario(s, [](Checks& c, const std::vector<std::string>& lines) {
        // The expected text has neither onHide nor a falling opacity: with CloseOnExit the screen
        // is destroyed in the same frame that B is dispatched.
        c.expectEq(between(lines, find(lines, "main0.click(B)"), lines.size()),
                   "main0.click(B) | main0.input(B) | main.screen(B) | main.~Gui | " + Teardown + " | loop returned 0",
                   "no fade-out; then the poller, the display, the services, the overlay");

        // One transparent frame after the last one drawn.
        auto frame = Console::get().display().lastFrame();
        c.expect(frame && std::all_of(frame->pixels->begin(), frame->pixels->end(), [](u8 b) { return b == 0; }),
                 "the last frame presented is transparent");
        const u64 game = *Console::get().processes().applicationProcessId();
        c.expect(Console::get().permissions().permitted(0) && Console::get().permissions().permitted(game),
                 "input is given back");
        // Home must be acquired before power, each once. Events that do not clear themselves stay
        // signalled until whoever waits on them resets them.
        auto acquired = Console::get().input().acquisitions();
        c.expect(acquired.size() == 2 && acquired[0].button == nxhost::SystemButton::Home &&
                     acquired[1].button == nxhost::SystemButton::Sleep && !acquired[0].autoclear &&
                     !acquired[1].autoclear,
                 "home then power button event, not auto-clearing");
    });
}

// The frame that ends a fade-out dispatches input once more; a B there empties the screen stack
// and must end the process, not leave it resident without a screen that B could ever close.
TEST_F(LoopTest, BInTheFrameThatEndsTheFadeOutEndsTheLoop) {
    Scenario s;
    s.script = [](Driver& d) {
        d.sleepMs(50);
        d.openWithCombo();
        // The length of the log before home is pressed. The log only grows, so the search for
        // "frame 0.0" can start there and sees just what this press causes.
        const size_t homeAt = g_rec.lines().size();
        d.home();
        Driver::waitFor([homeAt] {
            const std::vector<std::string> lines = g_rec.lines();
            return std::find(lines.begin() + long(homeAt), lines.end(), "frame 0.0") != lines.end();
        });
        // The last frame of the fade-out is being drawn; the power button makes the poller sample
        // at once, so B is pending when that frame's input is dispatched.
        d.press(B);
        d.power();
        d.sleepMs(100);
        d.release(B);
    };
    expectScenario(s, [](Checks& c, const std::vector<std::string>& lines) {
        c.expect(find(lines, "> press B") > find(lines, "frame 0.0"), "B is pressed during the last fade-out frame");
        c.expectEq(between(lines, find(lines, "main0.click(B)"), lines.size()),
                   "main0.click(B) | main0.input(B) | main.screen(B) | main.~Gui | " + Teardown + " | loop returned 0",
                   "the close is not lost to the hide");
        const u64 game = *Console::get().processes().applicationProcessId();
        c.expect(Console::get().permissions().permitted(game), "input is given back");
    });
}

TEST_F(LoopTest, BFadesOutAndTheLoopStaysWithoutCloseOnExit) {
    Scenario s;
    s.script = [](Driver& d) {
        d.sleepMs(50);
        d.openWithCombo();
        d.tap(B);
        d.sleepMs(500);
        d.mark("reopen");
        d.openWithCombo();
        d.tap(X);
    };
    // With LaunchFlags::None B merely hides, so the scenario needs X, which calls close(), to
    // bring the loop to its end.
    expectScenario<LoopOverlay, LaunchFlags::None>(s, [](Checks& c, const std::vector<std::string>& lines) {
        c.expectEq(between(lines, find(lines, "main0.click(B)"), find(lines, "> reopen")),
                   "main0.click(B) | main0.input(B) | main.screen(B) | " + FadeOut, "B hides with a fade-out");
        c.expectEq(between(lines, find(lines, "> reopen"), find(lines, "> press X")), FadeIn,
                   "the same screen shows again");
        // Unlike after B with CloseOnExit, the screen is still on the stack when the loop ends. So
        // the teardown line has its "drawn" part, and main.~Gui comes after ~Overlay, whose
        // destruction releases the screen.
        c.expectEq(between(lines, find(lines, "main0.click(X)"), lines.size()),
                   "main0.click(X) | main0.input(X) | main.screen(X) | "
                   "teardown poller=gone layer=destroyed drawn=every frame | exitServices | ~Overlay | main.~Gui | "
                   "loop returned 0",
                   "close() ends the loop; the overlay destroys the screen");
        c.expect(count(lines, "main.createUI") == 1, "the tree is built once");
    });
}

/** LoopOverlay whose screen also notes every input dispatch that reaches it. */
class DispatchNotingOverlay : public LoopOverlay {
public:
    DispatchNotingOverlay() {
        // The capture copies the base class's factory before the assignment replaces it. Calling
        // makeInitialGui by name inside the lambda would call this lambda again without end.
        makeInitialGui = [base = makeInitialGui] {
            std::unique_ptr<orvo::Gui> gui = base();
            auto* screen = static_cast<TestGui*>(gui.get());
            // Wraps the handler set by LoopOverlay in the same way, so X still closes the overlay.
            // The "dispatch" line is written even when no key is down, which the usual key lines
            // would not show.
            screen->onInput = [closeOnX = screen->onInput](u64 down, u64 held, const HidTouchState& touch,
                                                           HidAnalogStickState left, HidAnalogStickState right) {
                g_rec.add("dispatch");
                return closeOnX(down, held, touch, left, right);
            };
            return gui;
        };
    }
};

TEST_F(LoopTest, TheFrameThatEndsTheFadeOutDispatchesInputOnceMore) {
    Scenario s;
    s.script = [](Driver& d) {
        d.sleepMs(50);
        d.openWithCombo();
        d.home();
        d.sleepMs(300);
        d.mark("closed");
        d.openWithCombo();
        d.tap(X);
    };
    expectScenario<DispatchNotingOverlay, LaunchFlags::None>(s, [](Checks& c, const std::vector<std::string>& lines) {
        // One "dispatch" without a "+" after the fade: a dispatch between two fade frames, or a
        // second one at the end, would change the text.
        c.expectEq(between(lines, find(lines, "onHide"), find(lines, "> closed")), FadeOut + " | dispatch",
                   "no dispatch while the fade plays, one after its last frame");
    });
}

TEST_F(LoopTest, ComboFromTheSettingsFile) {
    Scenario s;
    s.config = "[orvo]\nkey_combo=ZL+ZR\n";
    s.script = [](Driver& d) {
        d.sleepMs(50);
        // The default combination, which must have no effect once the file names another. The mark
        // after it separates this attempt from the configured one.
        d.openWithCombo();
        d.mark("configured");
        d.tap(HidNpadButton_ZL | HidNpadButton_ZR);
        d.sleepMs(300);
        d.tap(B);
    };
    expectScenario(s, [](Checks& c, const std::vector<std::string>& lines) {
        c.expect(find(lines, "onShow") > find(lines, "> configured"), "only the configured combo opens");
        c.expect(orvo::cfg::launchCombo == (HidNpadButton_ZL | HidNpadButton_ZR), "the combo was taken");
    });
}

TEST_F(LoopTest, RealClock) {
    bool opened = false;
    Scenario s;
    s.clock = ClockMode::Real;
    s.script = [&opened](Driver& d) {
        // Start-up takes real time here: press once the first screen exists and the input thread
        // has taken its first sample, which only notes what is held.
        Driver::waitFor([] { return count(g_rec.lines(), "main.createUI") > 0; });
        Driver::waitFor([&d] { return d.input().samplingNumber() > 0; });
        d.press(Combo);
        // The result is kept for the check, since a wait that times out only returns false and
        // lets the script go on.
        opened = d.waitFullFrames(3);
        d.release(Combo);
        // The release of the combination has to be seen by a poll before A goes down, so that A
        // arrives as a press of its own. The same holds between A and B.
        d.waitForPoll();
        d.pressUntil(A, [] { return count(g_rec.lines(), "main.screen(A)") > 0; });
        d.waitForPoll();
        d.pressUntil(B, [] { return count(g_rec.lines(), "main.screen(B)") > 0; });
    };
    expectScenario(s, [&opened](Checks& c, const std::vector<std::string>& lines) {
        c.expect(opened, "the combo opens");
        // Ends before the first full frame, because the number of full frames depends on real
        // timing. The four steps of the fade do not.
        c.expectEq(between(lines, find(lines, "onShow"), find(lines, "frame 1.0")),
                   "onShow | frame 0.2 | frame 0.4 | frame 0.6 | frame 0.8", "the fade-in");
        c.expectEq(between(lines, find(lines, "main0.click(B)"), lines.size()),
                   "main0.click(B) | main0.input(B) | main.screen(B) | main.~Gui | " + Teardown + " | loop returned 0",
                   "B ends the loop");
    });
}

/** A screen of the real toolkit: a frame holding a list of three items whose clicks are reported. */
class ToolkitGui : public orvo::Gui {
public:
    ~ToolkitGui() override { g_rec.add("toolkit.~Gui"); }

    Element* createUI() override {
        return testsupport::makeItemListFrame({"Test", "v0", "", {"Item 1", "Item 2", "Item 3"}, ""},
                                              [](const std::string& name) { g_rec.add("click " + name); });
    }
};

// Derives from the library's overlay directly, not from TestOverlay, so it adds no frame or onShow
// lines of its own. The log of this scenario holds the driver's lines, the clicks and the
// destruction of the screen.
class ToolkitOverlay : public orvo::Overlay {
public:
    std::unique_ptr<orvo::Gui> loadInitialGui() override { return std::make_unique<ToolkitGui>(); }
};

TEST_F(LoopTest, ARealElementTree) {
    Scenario s;
    // The list starts 125 pixels down; its rows are 70 high.
    s.script = [](Driver& d) {
        d.sleepMs(50);
        d.openWithCombo();
        // Moves the focus from the first item to the second, so the following A must report "Item
        // 2".
        d.tap(Down);
        d.sleepMs(60);
        d.tap(A);
        d.sleepMs(60);
        // The third row spans 125 + 2 * 70 = 265 to 335, so y = 300 is its middle.
        d.tapAt(200, 300);  // the third row
        d.tapAt(600, 300);  // beside the panel: hides
        d.sleepMs(300);
        d.openWithCombo();
        d.tapAt(100, 690);  // the back area: ends the program
    };
    expectScenario<ToolkitOverlay>(s, [](Checks& c, const std::vector<std::string>& lines) {
        // Keeps clicks, touches and the end of the program, and drops button presses. A touch
        // beside the panel that wrongly reached an item would appear as another click between the
        // taps.
        std::string events;
        for (const std::string& l : lines)
            if (l.rfind("click ", 0) == 0 || l.rfind("> tap", 0) == 0 || l == "toolkit.~Gui" ||
                l.rfind("loop returned", 0) == 0)
                events += l + " | ";
        c.expectEq(events,
                   "click Item 2 | > tap 200,300 | click Item 3 | > tap 600,300 | > tap 100,690 | toolkit.~Gui | "
                   "loop returned 0 | ",
                   "Down then A clicks the second item, a tap the third; beside the panel hides; the back area ends "
                   "the program");
        c.expect(Console::get().permissions().permitted(0), "input is given back");
    });
}

TEST_F(LoopTest, ThePollerRunsWithinItsStack) {
    // Everything the poller does: the settings read and parsed, every button, both sticks, the
    // touch screen, the combo, home and power.
    Scenario s;
    // The second section holds one line of 2000 + 1 + 2000 = 4001 characters, close to the
    // poller's whole stack of 4096 bytes. Parsing that kept such a line on the stack could not
    // pass the check below.
    s.config = "[orvo]\nkey_combo=ZL+ZR+DLEFT+DUP+DRIGHT+DDOWN+PLUS+MINUS+LS+RS+SL+SR\n[other]\n" +
               std::string(2000, 'x') + "=" + std::string(2000, 'y') + "\n";
    s.script = [](Driver& d) {
        // Uses the library's own parser on the same names as the settings file, so the script
        // presses exactly the buttons the poller waits for.
        const u64 combo = orvo::hlp::comboStringToKeys("ZL+ZR+DLEFT+DUP+DRIGHT+DDOWN+PLUS+MINUS+LS+RS+SL+SR");
        d.sleepMs(50);
        d.tap(combo);
        d.sleepMs(300);
        d.input().setStick(0, 0x7FFF, -0x7FFF);
        d.tapAt(100, 200);
        d.home();
        d.sleepMs(300);
        d.tap(combo);
        d.sleepMs(300);
        d.power();
        d.sleepMs(300);
        d.tap(combo);
        d.sleepMs(300);
        d.tap(X);
    };
    expectScenario(s, [](Checks& c, const std::vector<std::string>&) {
        std::optional<nxhost::ThreadInfo> poller;
        // The poller has ended by now, so it is looked up among the closed threads, which still
        // carry the measured stack depth.
        for (const nxhost::ThreadInfo& t : nxhost::Kernel::get().closedThreads())
            if (t.priority == PollerPriority) poller = t;
        c.expect(poller.has_value(), "the poller ran and was closed");
        // The checks below read through the optional, so they must not run when no poller was
        // found; that failure is already recorded.
        if (!poller) return;
        std::fprintf(stderr, "poller: %zu bytes of its stack in use at its deepest system call\n", poller->stackUsed);
        c.expect(poller->stackSize == 0x1000, "the poller asks for the console's 4 KiB");
        c.expect(poller->stackUsed > 0, "its depth was measured");
        // Adds an allowance for the system library to the measured depth and compares the sum with
        // the requested size, scaled by the sanitizer factor.
        c.expect(poller->stackUsed + nxhost::LibraryStackAllowance <= poller->stackSize * nxhost::SanitizerStackFactor,
                 "with the system library's share it fits: " + std::to_string(poller->stackUsed) + " bytes");
    });
}

/* The poller alone. */

TEST_F(LoopTest, AFailedWaitEndsTheProcess) {
    // Expected on the child's stderr, with the result as eight hex digits. The poller is called
    // directly on the test's thread, with running set so that it gets to work, and the injected
    // fault makes its wait fail. If it returned instead of ending the process, the test would
    // fail.
    char fatal[64];
    std::snprintf(fatal, sizeof fatal, "fatal error: result 0x%08X", nxhost::InjectedFailure);
    EXPECT_EXIT(
        {
            nxhost::Kernel::get().reset(ClockMode::Virtual);
            nxhost::Kernel::get().attachCurrentThread();
            nxhost::ConsoleConfig cfg;
            cfg.faults.push_back(nxhost::FaultRule{"waitObjects"});
            Console::boot(cfg);
            __appInit();
            orvo::impl::SharedThreadData shData{};
            shData.running = true;
            orvo::impl::backgroundEventPoller(&shData);
        },
        ::testing::ExitedWithCode(nxhost::FatalExitStatus), fatal);
}

TEST_F(LoopTest, AButtonEventNotAcquiredLeavesThePollerRunningAndTheOtherButtonHiding) {
    // The events are acquired unchecked: one the poller does not have must not fail its every wait.
    struct Case {
        std::vector<const char*> failing;
        // Whether each button is still expected to close the overlay when the listed acquisitions
        // fail.
        bool homeHides, powerHides;
    };
    const Case cases[] = {
        {{"hidsysAcquireHomeButtonEventHandle"}, false, true},
        {{"hidsysAcquireSleepButtonEventHandle"}, true, false},
        {{"hidsysAcquireHomeButtonEventHandle", "hidsysAcquireSleepButtonEventHandle"}, false, false},
    };
    for (const Case& k : cases) {
        Scenario s;
        for (const char* op : k.failing) s.faults.push_back(nxhost::FaultRule{op});
        s.script = [](Driver& d) {
            d.sleepMs(50);
            d.openWithCombo();
            for (bool home : {true, false}) {
                // Counted before the button so that its effect can be told afterwards. The
                // combination toggles, so it may be pressed again only if the overlay really
                // closed; otherwise it would close the overlay before the next button is tried.
                const size_t hides = count(g_rec.lines(), "onHide");
                if (home) {
                    d.home();
                } else {
                    d.power();
                }
                d.sleepMs(300);
                if (count(g_rec.lines(), "onHide") > hides) d.openWithCombo();
            }
            d.tap(B);
        };
        expectScenario(s, [&k](Checks& c, const std::vector<std::string>& lines) {
            const size_t home = find(lines, "> home"), power = find(lines, "> power"), b = find(lines, "> press B");
            // Looks for the first onHide after home and asks whether it came before power was
            // pressed. If there is none, None is larger than any index and the comparison is
            // false, which is the answer for a button that did not hide. The next check does the
            // same between power and B.
            c.expect((find(lines, "onHide", home) < power) == k.homeHides, "home hides or not");
            c.expect((find(lines, "onHide", power) < b) == k.powerHides, "power hides or not");
            c.expect(find(lines, "loop returned 0", b) != None, "B ends the program");
        });
    }
}

}  // namespace
