// The overlay's open/close behaviour as scripts drive it through the runner.
#include <gtest/gtest.h>

#include "scenario_harness.hpp"

namespace {

using scenario::ScenarioRun;
using scenario::scriptPath;
using scenario::timeOf;
using testsupport::linesWith;

// The runner prints this in its summary when the script runs out while the program is still up.
// The tests look for it where the overlay must outlive the script.
constexpr const char* StillRunning = "the program was still running at the end of the script; it was ended";
// Given with --app, so that a game runs beside the home menu. It stays text because it goes
// straight into the argument list.
constexpr const char* Game = "0100000000010000";

TEST(OverlayScenario, ComboOpensAtItsLastButtonAndClosesAgain) {
    ScenarioRun run;
    auto r = run.run(scriptPath("combo_toggle.txt"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("5 assertions passed"), std::string::npos) << r.out;

    // RS, the last combo button, goes down at 200 ms: the next poll opens.
    auto shows = linesWith(r.out, "onShow");
    // This has to be an ASSERT, because shows[0] is read next and would be out of range with no
    // match.
    ASSERT_EQ(shows.size(), 1u) << r.out;
    EXPECT_GE(timeOf(shows[0]), 200);
    // The overlay prints whole milliseconds, rounded down, so 200 to 219 pass. An opening at 199
    // would mean the combo fired before its last button was down.
    EXPECT_LT(timeOf(shows[0]), 220);
    EXPECT_EQ(linesWith(r.out, "onHide").size(), 1u) << r.out;
    EXPECT_NE(r.out.find(StillRunning), std::string::npos) << r.out;
}

TEST(OverlayScenario, HomeAndPowerWhileOpenGiveInputBack) {
    ScenarioRun run;
    auto r = run.run(scriptPath("home_power.txt"), {"--app", Game});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("9 assertions passed"), std::string::npos) << r.out;
    // Home and power hid it once each; pressed while closed they did nothing.
    EXPECT_EQ(linesWith(r.out, "onShow").size(), 2u) << r.out;
    EXPECT_EQ(linesWith(r.out, "onHide").size(), 2u) << r.out;
}

TEST(OverlayScenario, KeysPressedDuringTheFadeInAreDropped) {
    ScenarioRun run;
    auto r = run.run(scriptPath("fade_in_keys.txt"));
    ASSERT_EQ(r.status, 0) << r.err;
    auto shows = linesWith(r.out, "onShow");
    auto clicks = linesWith(r.out, "click");
    ASSERT_EQ(shows.size(), 2u) << r.out;
    // Only the press after the fade-in clicked, well after the reopening.
    ASSERT_EQ(clicks.size(), 1u) << r.out;
    EXPECT_NE(clicks[0].find("click First"), std::string::npos) << r.out;
    // With the second onShow at 1000 ms, for example, the click has to come at 1301 ms or later. A
    // press that was kept during the fade-in and delivered afterwards would add a second click or
    // come too early.
    EXPECT_GT(timeOf(clicks[0]), timeOf(shows[1]) + 300) << r.out;
}

TEST(OverlayScenario, ComboDuringTheFadeOutDoesNotReopen) {
    ScenarioRun run;
    auto r = run.run(scriptPath("combo_in_fade_out.txt"));
    ASSERT_EQ(r.status, 0) << r.err;
    auto shows = linesWith(r.out, "onShow");
    auto hides = linesWith(r.out, "onHide");
    ASSERT_EQ(shows.size(), 2u) << r.out;
    ASSERT_EQ(hides.size(), 1u) << r.out;
    // The second opening is the script's last combo, not the one in the fade-out.
    EXPECT_GT(timeOf(shows[1]) - timeOf(hides[0]), 400) << r.out;
}

TEST(OverlayScenario, BackWithCloseOnExitEndsTheProcessInOrder) {
    ScenarioRun run;
    auto r = run.run(scriptPath("back_closes.txt"));
    ASSERT_EQ(r.status, 0) << r.err;

    // Teardown in order, then the runner's summary: the script ran on after the end.
    const char* order[] = {"overlay: initServices", "overlay: onShow",     "overlay: screen destroyed",
                           "overlay: exitServices", "overlay: overlay destroyed", "overlay: loop returned",
                           "2 assertions passed",   "the program ended with status 0"};
    // Positions are line numbers in the output, counted from 0. Each text is looked up from the
    // top, so its first appearance counts, and it may not come before the line found for the text
    // ahead of it.
    size_t previous = 0;
    for (const char* line : order) {
        const size_t at = scenario::lineIndex(r.out, line);
        ASSERT_NE(at, std::string::npos) << line << " missing:\n" << r.out;
        EXPECT_GE(at, previous) << line << " out of order:\n" << r.out;
        previous = at;
    }
    EXPECT_TRUE(linesWith(r.out, "onHide").empty()) << "close-on-exit plays no fade-out:\n" << r.out;
    // The script takes this screenshot after the program has gone, so the runner must still be
    // able to write one then.
    EXPECT_TRUE(std::filesystem::exists(run.out() / "after_back.png"));
}

TEST(OverlayScenario, BackWhenResidentFadesOutAndStays) {
    ScenarioRun run;
    // The same script as in the close-on-exit test. What follows "--" goes to the program and not
    // to the runner, so only the launch flags differ. The script's later combo now finds a living
    // overlay, hence two onShow lines.
    auto r = run.run(scriptPath("back_closes.txt"), {"--", "--resident"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(linesWith(r.out, "onHide").size(), 1u) << r.out;
    EXPECT_EQ(linesWith(r.out, "onShow").size(), 2u) << r.out;
    EXPECT_TRUE(linesWith(r.out, "exitServices").empty()) << r.out;
    EXPECT_NE(r.out.find(StillRunning), std::string::npos) << r.out;
}

TEST(OverlayScenario, TouchClicksItems) {
    ScenarioRun run;
    auto r = run.run(scriptPath("touch.txt"));
    ASSERT_EQ(r.status, 0) << r.err;
    auto clicks = linesWith(r.out, "click");
    ASSERT_EQ(clicks.size(), 2u) << r.out;
    EXPECT_NE(clicks[0].find("click Second"), std::string::npos) << r.out;
    EXPECT_NE(clicks[1].find("click Third"), std::string::npos) << r.out;
}

TEST(OverlayScenario, StickDirectionsMoveLikeTheDpad) {
    // Each run has its own directory, so both scripts can write moved.png without one overwriting
    // the other.
    ScenarioRun sticks, dpad;
    ASSERT_EQ(sticks.run(scriptPath("sticks.txt")).status, 0);
    ASSERT_EQ(dpad.run(scriptPath("dpad.txt")).status, 0);
    EXPECT_EQ(sticks.image("moved.png"), dpad.image("moved.png"));
    // And the moves happened: the focus is on the second item, not the first.
    ScenarioRun still;
    // Without this run the comparison above would also pass if neither script had moved the focus.
    // It opens the overlay and takes the picture with no direction pressed.
    auto r = still.run(still.writeScript("still.txt", "combo\nwait 50 frames\nscreenshot moved.png\n"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(still.image("moved.png"), dpad.image("moved.png"));
}

TEST(OverlayScenario, ComboComesFromTheCardsSettings) {
    ScenarioRun run;
    // The CRLF line ends, the blanks around "+" and the mixed case are part of the test. The card
    // must be written before the run, which reads it.
    run.writeCard("config/orvo/config.ini", "[orvo]\r\nkey_combo = ZL + zr\r\n");
    auto r = run.run(run.writeScript("s.txt",
                                     "press L DDOWN RS   # the default combo: not this overlay's now\n"
                                     "wait 10 frames\n"
                                     "assert input home permitted\n"
                                     "combo              # ZL+ZR\n"
                                     "wait 10 frames\n"
                                     "assert input home blocked\n"));
    // A failed assertion in the script would already give a status other than 0. The count below
    // also shows that both assertions were reached.
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_NE(r.out.find("2 assertions passed"), std::string::npos) << r.out;
}

}  // namespace
