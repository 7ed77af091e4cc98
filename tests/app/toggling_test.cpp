// A module's state in its item's value, and what A and Y do to the process
// table and the card.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "nxhost/trace.hpp"

namespace {

using apptest::Card;
using apptest::Dynamic;
using apptest::manifest;
using apptest::moduleOf;
using apptest::Static;
using apptest::twoModules;

// Host paths: the card directory of the dynamic module is in lower case.
constexpr const char* DynamicFlag = "atmosphere/contents/0100000000c0ffee/flags/boot2.flag";
// The directory keeps its upper case here, so the two constants can't be built from one pattern.
constexpr const char* StaticFlag = "atmosphere/contents/0100000000CA5E00/flags/boot2.flag";

// The word before the bar tells whether the process runs, the glyph after it whether the flag file
// exists; the two vary independently, hence four strings.
const std::string OffNoFlag = "Off | \xEE\x82\x98";
const std::string OffFlag = "Off | \xEE\x83\xB4";
const std::string OnNoFlag = "On | \xEE\x82\x98";
const std::string OnFlag = "On | \xEE\x83\xB4";

/** Calls update until it refreshes (at most 20 calls: the counter lives as long as the program). */
int refresh(GuiMain& gui) {
    // A text that no refresh writes, so its disappearance proves that update() rewrote the value
    // even when the module's state did not change.
    const std::string marker = "\x01";
    for (const SystemModule& m : gui.modules()) m.listItem->setValue(marker, false);
    // Refreshes are 20 updates apart, so 20 calls reach one wherever the counter stands. If
    // updates are counted from 0 and the last was number 7, number 20 is the 13th call and 13 is
    // returned.
    for (int calls = 1; calls <= 20; calls++) {
        gui.update();
        // Only the first item is watched, so the gui must list at least one module; front() on an
        // empty list is undefined.
        if (gui.modules().front().listItem->getValue() != marker) return calls;
    }
    // Zero means that no refresh came within a whole interval, which callers can assert against.
    return 0;
}

// One click: the module's state before it, the keys sent, and the state and return value expected
// after it.
struct Row {
    // Becomes part of the test's name, so it must be unique among the rows and hold only letters
    // and digits.
    const char* name;
    bool dynamic;
    u64 keys;
    bool running, flag;                // before
    bool runningAfter, flagAfter;      // after
    bool handled;
};

class Toggle : public ::testing::TestWithParam<Row> {};

// Brings one module to the row's starting state, sends a single click, then checks the process
// table and the card directly before checking the text the item shows.
TEST_P(Toggle, ActsOnTheProcessTableAndTheCard) {
    const Row& r = GetParam();
    const u64 id = r.dynamic ? Dynamic : Static;
    const char* flagRel = r.dynamic ? DynamicFlag : StaticFlag;

    Card card;
    twoModules(card);
    // Must be on the card before boot, which acts on the flags it finds there.
    if (r.flag) card.file(flagRel);
    nxhost::Console& console = card.boot();
    // boot2 starts a flagged module: bring the program to the row's state.
    if (r.running) console.processes().start(id);
    // Needed for rows such as DynamicYClearsTheFlag: its flag makes boot start the module, yet the
    // row wants it stopped with the flag still there.
    if (!r.running && console.processes().isRunning(id)) console.processes().terminate(id);

    GuiMain gui;
    const SystemModule& m = moduleOf(gui, id);
    EXPECT_EQ(m.listItem->onClick(r.keys), r.handled);
    EXPECT_EQ(console.processes().isRunning(id), r.runningAfter);
    EXPECT_EQ(card.exists(flagRel), r.flagAfter);

    // The item's text changes in update(), not in onClick, so a refresh has to pass before the
    // text can be compared.
    ASSERT_GT(refresh(gui), 0);
    EXPECT_EQ(m.listItem->getValue(), r.runningAfter ? (r.flagAfter ? OnFlag : OnNoFlag)
                                                     : (r.flagAfter ? OffFlag : OffNoFlag));
}

constexpr u64 A = HidNpadButton_A, Y = HidNpadButton_Y, B = HidNpadButton_B;

INSTANTIATE_TEST_SUITE_P(
    Rows, Toggle,
    ::testing::Values(
        // module, key, running, flag -> running, flag, handled
        Row{"DynamicAStopsAndClearsTheFlag", true, A, true, true, false, false, true},
        Row{"DynamicAStopsWithoutFlag", true, A, true, false, false, false, true},
        Row{"DynamicAStartsAndSetsTheFlag", true, A, false, false, true, true, true},
        Row{"DynamicAStartsAndKeepsTheFlag", true, A, false, true, true, true, true},
        Row{"DynamicYSetsTheFlag", true, Y, true, false, true, true, true},
        Row{"DynamicYClearsTheFlag", true, Y, false, true, false, false, true},
        Row{"DynamicAAndYDoOnlyA", true, A | Y, false, false, true, true, true},
        Row{"StaticAIsNotHandled", false, A, false, false, false, false, false},
        Row{"StaticAWhileRunning", false, A, true, true, true, true, false},
        Row{"StaticYSetsTheFlag", false, Y, false, false, false, true, true},
        Row{"StaticYClearsTheFlag", false, Y, true, true, true, false, true},
        Row{"StaticAAndYDoOnlyY", false, A | Y, false, false, false, true, true},
        Row{"NoKeys", true, 0, true, false, true, false, false},
        Row{"OtherKeys", false, B | HidNpadButton_Down, false, true, false, true, false}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST(Toggling, TheServiceCallsOfEachCommand) {
    // Deleting a flag that is not there, or creating one that is, fails unseen: only the calls tell.
    struct Case {
        const char* what;
        bool dynamic;
        u64 keys;
        bool running, flag;
        // The exact calls in order; a missing, extra or swapped one fails the comparison.
        std::vector<std::string> ops;
    };
    // The flag is probed by opening it: an open followed by a close found the file, an open alone
    // did not. The process is queried and then stopped or started before the flag is touched. Each
    // list begins with the directory's creation, even where the key does nothing else.
    const Case cases[] = {
        {"A stops, deletes the flag", true, A, true, true,
         {"fsFsCreateDirectory", "pmdmntGetProcessId", "pmshellTerminateProgram", "fsFsOpenFile", "fsFileClose",
          "fsFsDeleteFile"}},
        {"A stops, no flag to delete", true, A, true, false,
         {"fsFsCreateDirectory", "pmdmntGetProcessId", "pmshellTerminateProgram", "fsFsOpenFile"}},
        {"A starts, keeps the flag", true, A, false, true,
         {"fsFsCreateDirectory", "pmdmntGetProcessId", "pmshellLaunchProgram", "fsFsOpenFile", "fsFileClose"}},
        {"A starts, creates the flag", true, A, false, false,
         {"fsFsCreateDirectory", "pmdmntGetProcessId", "pmshellLaunchProgram", "fsFsOpenFile", "fsFsCreateFile"}},
        {"Y deletes the flag", false, Y, false, true,
         {"fsFsCreateDirectory", "fsFsOpenFile", "fsFileClose", "fsFsDeleteFile"}},
        {"Y creates the flag", false, Y, false, false, {"fsFsCreateDirectory", "fsFsOpenFile", "fsFsCreateFile"}},
        {"A on a static module", false, A, true, true, {"fsFsCreateDirectory"}},
    };
    for (const Case& c : cases) {
        const u64 id = c.dynamic ? Dynamic : Static;
        Card card;
        twoModules(card);
        if (c.flag) card.file(c.dynamic ? DynamicFlag : StaticFlag);
        nxhost::Console& console = card.boot();
        // Boot may already have started a flagged module, so the state is adjusted only where it
        // differs from the case's.
        if (c.running && !console.processes().isRunning(id)) console.processes().start(id);
        if (!c.running && console.processes().isRunning(id)) console.processes().terminate(id);
        // Built before the capture begins, so that the calls made while listing the modules stay
        // out of the trace.
        GuiMain gui;

        console.trace().setCapture(true);
        moduleOf(gui, id).listItem->onClick(c.keys);
        console.trace().setCapture(false);
        EXPECT_EQ(console.trace().ops(), c.ops) << c.what;
    }
}

TEST(Toggling, FocusingCreatesTheFlagsDirectoryAndLeavesItEmpty) {
    Card card;
    twoModules(card);
    card.boot();
    GuiMain gui;
    // The dispatcher offers the focused item the frame's keys every frame, none pressed.
    for (int frame = 0; frame < 3; frame++) moduleOf(gui, Dynamic).listItem->onClick(0);
    // A click without keys already creates the directory, and repeating it on later frames does no
    // harm.
    EXPECT_TRUE(std::filesystem::is_directory(card.root() / "atmosphere/contents/0100000000c0ffee/flags"));
    // Without A or Y no flag may appear, or merely moving the focus would change what starts at
    // boot.
    EXPECT_TRUE(std::filesystem::is_empty(card.root() / "atmosphere/contents/0100000000c0ffee/flags"));
    EXPECT_FALSE(card.exists("atmosphere/contents/0100000000C0FFEE")) << "the card ignores case: no second directory";
}

TEST(Toggling, FailedStartStillReadsOff) {
    Card card;
    // Only the manifest goes on the card, with no program file beside it, so the launch has
    // nothing to start.
    card.module("420000000000BEEF", manifest("0x420000000000BEEF", "No code", false).c_str());
    nxhost::Console& console = card.boot();
    GuiMain gui;
    // The return value says that the key was taken, not that the start succeeded.
    EXPECT_TRUE(gui.modules().front().listItem->onClick(A));
    EXPECT_FALSE(console.processes().isRunning(0x420000000000BEEF));
    refresh(gui);
    EXPECT_EQ(gui.modules().front().listItem->getValue(), OffFlag) << "the flag was still created";
}

TEST(Toggling, FailedFlagCreateKeepsItsGlyph) {
    Card card;
    twoModules(card);
    // Added before boot, while the configuration is still being put together.
    card.config().faults.push_back(nxhost::FaultRule{"fsFsCreateFile"});
    card.boot();
    GuiMain gui;
    EXPECT_TRUE(moduleOf(gui, Static).listItem->onClick(Y));
    EXPECT_FALSE(card.exists(StaticFlag));
    refresh(gui);
    // The glyph follows what is on the card, not what the click tried to do.
    EXPECT_EQ(moduleOf(gui, Static).listItem->getValue(), OffNoFlag);
}

TEST(Toggling, FailedProcessQueryCountsAsStoppedSoAStarts) {
    Card card;
    twoModules(card);
    // The module already runs from boot, without a flag, and the failing query hides this from the
    // overlay.
    card.config().running.push_back(Dynamic);
    card.config().faults.push_back(nxhost::FaultRule{"pmdmntGetProcessId"});
    nxhost::Console& console = card.boot();
    GuiMain gui;
    moduleOf(gui, Dynamic).listItem->onClick(A);
    // Had the click taken the module for running, it would have terminated it and this would be
    // false.
    EXPECT_TRUE(console.processes().isRunning(Dynamic)) << "the start failed: it was running already";
    // The flag follows the attempted start, although the launch itself failed.
    EXPECT_TRUE(card.exists(DynamicFlag));
}

TEST(Toggling, ChangesMadeByOtherMeansShowAtTheNextRefresh) {
    Card card;
    twoModules(card);
    nxhost::Console& console = card.boot();
    GuiMain gui;
    // Besides setting the values, this leaves the counter just past a refresh, so the next one is
    // a full interval away.
    ASSERT_GT(refresh(gui), 0);
    EXPECT_EQ(moduleOf(gui, Dynamic).listItem->getValue(), OffNoFlag);

    console.processes().start(Dynamic);
    card.file(DynamicFlag);
    std::string value;
    int calls = 0;
    // Stops on the very update that shows the change. Going further would use up part of the next
    // interval and break the count of 20 expected below.
    while (value != OnFlag && calls < 20) {
        gui.update();
        value = moduleOf(gui, Dynamic).listItem->getValue();
        calls++;
    }
    EXPECT_EQ(value, OnFlag) << "within 20 frames";

    console.processes().terminate(Dynamic);
    // refresh() returns the number of updates it needed, so this pins the interval exactly: 19 or
    // 21 would both fail, the latter as 0.
    EXPECT_EQ(refresh(gui), 20) << "the next refresh is 20 frames after the last";
    EXPECT_EQ(moduleOf(gui, Dynamic).listItem->getValue(), OffFlag);
}

TEST(TogglingDeathTest, FirstUpdateSetsEveryValue) {
    // The refresh counter starts at 0 with the program: a child has a fresh one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code names the failed step: 1 if an item had a value before the first update, 2 if
    // that update left one without its expected value.
    auto child = [] {
        Card card;
    twoModules(card);
        card.boot();
        GuiMain gui;
        for (const SystemModule& m : gui.modules())
            if (!m.listItem->getValue().empty()) std::exit(1);
        // A single call must be enough, because a counter at 0 is due for a refresh at once.
        gui.update();
        for (const SystemModule& m : gui.modules())
            if (m.listItem->getValue() != OffNoFlag) std::exit(2);
        std::exit(0);
    };
    // The threadsafe style runs the child in a newly executed process, so updates made by other
    // tests can't have advanced its counter.
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
