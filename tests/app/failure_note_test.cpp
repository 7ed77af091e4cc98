// Why a command failed: the note a module's row shows, with the result's error code, and how long
// it stays.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "nxhost/faults.hpp"

namespace {

using apptest::Card;
using apptest::Dynamic;
using apptest::DynamicDir;
using apptest::moduleOf;
using apptest::Static;
using apptest::StaticDir;
using apptest::twoModules;

// In the cases below, A starts a stopped dynamic module and stops a running one, with its boot2
// flag following along; Y switches the flag alone.
constexpr u64 A = HidNpadButton_A, Y = HidNpadButton_Y;
// The low nine bits are the module, 2, and the bits above them the description, 0x320002 >> 9 =
// 6400, hence 2002-6400 in the notes.
constexpr Result PermissionDenied = 0x320002;

// The same mask serves as the keys pressed and the keys held; 0 is a frame without a key.
bool handleKeys(GuiMain& gui, u64 keys) { return gui.handleInput(keys, keys, {}, {}, {}); }

struct NoteCase {
    const char* name;
    bool dynamic;
    u64 keys;
    bool running, flag;
    std::vector<nxhost::FaultRule> faults;
    u32 moduleLimit;
    // Whether the module's program is on the card; without it a start fails with 2002-0001, path
    // not found.
    bool code;
    bool flagsIsAFile;
    const char* note;
};

class Note : public ::testing::TestWithParam<NoteCase> {};

// The command runs in one frame's input; the next frame shows its note, on its own module's row.
TEST_P(Note, SaysWhatFailedWithItsCode) {
    const NoteCase& c = GetParam();
    const u64 id = c.dynamic ? Dynamic : Static;
    const std::string dir = c.dynamic ? DynamicDir : StaticDir;

    Card card;
    twoModules(card, c.code);
    // flag and flagsIsAFile exclude each other: flags would have to be a directory for the one and
    // a file for the other.
    if (c.flag) card.file(dir + "/flags/boot2.flag");
    if (c.flagsIsAFile) card.file(dir + "/flags");
    card.config().faults = c.faults;
    card.config().moduleLimit = c.moduleLimit;
    nxhost::Console& console = card.boot();
    // Boot may already have started the module, which matters for StartedWithItsFlag, where it has
    // its flag but must be stopped. So the state the case asks for is set in both directions.
    if (c.running) console.processes().start(id);
    if (!c.running && console.processes().isRunning(id)) console.processes().terminate(id);

    GuiMain gui;
    const SystemModule& m = moduleOf(gui, id);
    // The item takes the click first, then the screen sees the same keys. A key press ends a note,
    // so the press that caused this failure must not end its own.
    m.listItem->onClick(c.keys);
    handleKeys(gui, c.keys);
    gui.update();
    EXPECT_EQ(gui.noteOf(m), c.note);
    EXPECT_EQ(gui.noteOf(moduleOf(gui, c.dynamic ? Static : Dynamic)), "");
}

nxhost::FaultRule fails(const char* op, Result rc = nxhost::InjectedFailure) {
    nxhost::FaultRule rule{op};
    rule.result = rc;
    return rule;
}

// StaticAIsNoCommand combines a refused launch, a module limit of 0 and no program on the card, so
// that any start attempted would leave a note.
INSTANTIATE_TEST_SUITE_P(
    Commands, Note,
    ::testing::Values(
        // module, key, running, flag; faults, module limit, code on the card, flags a file -> note
        NoteCase{"StartRefused", true, A, false, false, {fails("pmshellLaunchProgram")}, 32, true, false,
                 "Start failed: 2345-0999"},
        NoteCase{"StartAtTheModuleLimit", true, A, false, false, {}, 0, true, false, "Start failed: 2001-0132"},
        NoteCase{"StartWithoutCode", true, A, false, false, {}, 32, false, false, "Start failed: 2002-0001"},
        NoteCase{"StartedButNoFlag", true, A, false, false, {fails("fsFsCreateFile", PermissionDenied)}, 32, true,
                 false, "Auto start failed: 2002-6400"},
        NoteCase{"StartAndFlagFailTheStartIsSaid", true, A, false, false,
                 {fails("pmshellLaunchProgram"), fails("fsFsCreateFile", PermissionDenied)}, 32, true, false,
                 "Start failed: 2345-0999"},
        NoteCase{"StopRefused", true, A, true, true, {fails("pmshellTerminateProgram")}, 32, true, false,
                 "Stop failed: 2345-0999"},
        NoteCase{"StoppedButFlagStays", true, A, true, true, {fails("fsFsDeleteFile", PermissionDenied)}, 32, true,
                 false, "Auto start failed: 2002-6400"},
        NoteCase{"FlagNotWritten", false, Y, false, false, {fails("fsFsCreateFile", PermissionDenied)}, 32, true,
                 false, "Auto start failed: 2002-6400"},
        NoteCase{"FlagNotRemoved", false, Y, true, true, {fails("fsFsDeleteFile")}, 32, true, false,
                 "Auto start failed: 2345-0999"},
        NoteCase{"FlagsDirectoryIsAFile", true, Y, false, false, {}, 32, true, true, "Auto start failed: 2002-0001"},
        // What succeeds, and what the commands never report, leave no note.
        NoteCase{"Started", true, A, false, false, {}, 32, true, false, ""},
        NoteCase{"Stopped", true, A, true, true, {}, 32, true, false, ""},
        NoteCase{"FlagSwitched", false, Y, false, false, {}, 32, true, false, ""},
        // Its flags directory there, the start's attempt to make it fails.
        NoteCase{"StartedWithItsFlag", true, A, false, true, {}, 32, true, false, ""},
        NoteCase{"StaticAIsNoCommand", false, A, false, false, {fails("pmshellLaunchProgram")}, 0, false, false,
                 ""}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

/** A failed start on the dynamic module, shown: the console on the virtual clock, so time is the test's. */
class NoteLife : public ::testing::Test {
protected:
    void SetUp() override {
        twoModules(card);
        card.config().faults = {fails("pmshellLaunchProgram")};
        card.boot(nxhost::ClockMode::Virtual);
        gui = std::make_unique<GuiMain>();
        failStart();
    }
    // The overlay goes while this thread is still attached to the simulated kernel, and the thread
    // is detached before the card is destroyed with the fixture's members.
    void TearDown() override {
        gui.reset();
        nxhost::Kernel::get().detachCurrentThread();
    }

    // A failed ASSERT in here, called from SetUp, keeps gtest from running the test body, so the
    // tests can rely on the note being there.
    void failStart() {
        dynamic().listItem->onClick(A);
        handleKeys(*gui, A);
        gui->update();
        ASSERT_EQ(gui->noteOf(dynamic()), "Start failed: 2345-0999");
    }
    const SystemModule& dynamic() const { return moduleOf(*gui, Dynamic); }
    const SystemModule& statics() const { return moduleOf(*gui, Static); }

    Card card;
    std::unique_ptr<GuiMain> gui;
};

TEST_F(NoteLife, GoesAfterThreeSeconds) {
    // One millisecond short, in nanoseconds. The second sleep brings the sum to exactly
    // NoteShownFor, at which the note must already be gone.
    svcSleepThread(std::chrono::nanoseconds(GuiMain::NoteShownFor).count() - 1'000'000);
    gui->update();
    EXPECT_NE(gui->noteOf(dynamic()), "") << "a millisecond before its time";
    svcSleepThread(1'000'000);
    gui->update();
    EXPECT_EQ(gui->noteOf(dynamic()), "");
}

TEST_F(NoteLife, GoesWithTheNextKeyPressed) {
    handleKeys(*gui, 0);
    gui->update();
    EXPECT_NE(gui->noteOf(dynamic()), "") << "no key pressed";
    // No update() follows: the input itself must take the note away.
    handleKeys(*gui, HidNpadButton_Down);
    EXPECT_EQ(gui->noteOf(dynamic()), "");
}

TEST_F(NoteLife, AnotherCommandEndsItAlsoByATap) {
    // A tap clicks the item with A from the touch events, after the screen saw the frame's keys (none).
    handleKeys(*gui, 0);
    // This command succeeds, so no new note replaces the old one, and no key reaches handleInput
    // after it: the command itself has to end the note.
    statics().listItem->onClick(Y);
    EXPECT_EQ(gui->noteOf(dynamic()), "") << "the flag was switched";
}

TEST_F(NoteLife, AnotherFailureMovesItToItsRow) {
    // Added to the console directly, since it has already booted. The refused launch stays in
    // force but plays no part, as Y launches nothing.
    nxhost::Console::get().faults().add(fails("fsFsCreateFile", PermissionDenied));
    statics().listItem->onClick(Y);
    handleKeys(*gui, Y);
    gui->update();
    EXPECT_EQ(gui->noteOf(dynamic()), "");
    EXPECT_EQ(gui->noteOf(statics()), "Auto start failed: 2002-6400");
}

}  // namespace
