// The process table: what the console's boot leaves running, and launch, terminate and the module limit.
#include <gtest/gtest.h>
#include <switch.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "nxhost/console.hpp"
#include "nxhost/process_table.hpp"
#include "temp_dir.hpp"

namespace {

using nxhost::Console;
using nxhost::ConsoleConfig;
using nxhost::ProcessTable;
using nxhost::RunningProgram;

constexpr u64 HomeMenu = ProcessTable::HomeMenuProgramId;
// The three modules ascend in id, which the launch order expected after boot relies on.
constexpr u64 ModA = 0x0100000000000A01;
constexpr u64 ModB = 0x0100000000000B02;
constexpr u64 ModC = 0x0100000000000C03;
constexpr u64 Game = 0x0100000000010000;

// Gives sixteen upper-case hex digits padded with zeros, so ModA becomes
// atmosphere/contents/0100000000000A01. The buffer of 17 leaves one byte for the terminator.
std::string dirOf(u64 id) {
    char name[17];
    std::snprintf(name, sizeof name, "%016lX", id);
    return std::string("atmosphere/contents/") + name;
}

/** Puts a program's code on the card: as exefs.nsp, or as an exefs directory. */
void install(const testsupport::TempDir& card, u64 id, bool asDirectory = false, bool boot2 = false) {
    // Writing a file inside exefs creates the directory, which alone counts as code.
    if (asDirectory) {
        card.write(dirOf(id) + "/exefs/main");
    } else {
        card.write(dirOf(id) + "/exefs.nsp", "NSP0");
    }
    // Without the flag the program is launchable but boot does not start it, which is what the
    // tests that call launch themselves need.
    if (boot2) card.write(dirOf(id) + "/flags/boot2.flag");
}

// The 19 bytes hold "0x", sixteen digits and the terminator.
std::string hex(u64 id) {
    char text[19];
    std::snprintf(text, sizeof text, "0x%016lX", id);
    return text;
}

/** Program ids in hex, so that a failure reads as the card's directories do. */
std::vector<std::string> programIds(const std::vector<RunningProgram>& running) {
    std::vector<std::string> ids;
    for (const RunningProgram& p : running) ids.push_back(hex(p.programId));
    return ids;
}

// Puts expected ids in the same form as programIds, so that two lists compare as text, order
// included.
std::vector<std::string> hexIds(const std::vector<u64>& ids) {
    std::vector<std::string> out;
    for (u64 id : ids) out.push_back(hex(id));
    return out;
}

// One card layout and configuration, with the programs that must run after boot. The name also
// becomes part of the test's name, so it must be unique and hold only letters and digits.
struct BootCase {
    const char* name;
    std::vector<std::string> files;  // relative to the card; a trailing '/' makes a directory
    std::vector<u64> running;        // the configured extras
    std::vector<u64> expected;       // program ids after the home menu, in launch order
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const BootCase& c, std::ostream* os) { *os << c.name; }

class PmBoot : public ::testing::TestWithParam<BootCase> {};

TEST_P(PmBoot, RunsHomeMenuThenFlaggedLaunchablesThenExtras) {
    const BootCase& c = GetParam();
    testsupport::TempDir card;
    for (const std::string& f : c.files) {
        if (f.ends_with('/')) {
            card.mkdir(f);
        } else {
            card.write(f);
        }
    }
    ConsoleConfig cfg;
    // The card is complete before the boot, because boot looks for flagged programs on it.
    cfg.sdRoot = card.path();
    cfg.running = c.running;
    ProcessTable& table = Console::boot(cfg).processes();

    // The home menu comes first in every case, so the cases list only what follows it.
    std::vector<u64> expected{HomeMenu};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    const std::vector<RunningProgram> running = table.running();
    EXPECT_EQ(programIds(running), hexIds(expected));
    // Process ids count up from the first one in launch order.
    for (size_t i = 0; i < running.size(); i++) EXPECT_EQ(running[i].processId, ProcessTable::FirstProcessId + i);
}

// Literal paths keep the boot cases independent of dirOf.
const std::string A = "atmosphere/contents/0100000000000A01";
const std::string B = "atmosphere/contents/0100000000000B02";
const std::string C = "atmosphere/contents/0100000000000C03";

// A program starts at boot only with both code and flag, each of the right kind, file or
// directory. Flagged programs run in ascending id order, whatever order the card was written in;
// extras follow in configured order, without repeats. With ModA flagged and extras C, A, C, B, the
// second A and C are dropped, leaving A, C, B. The sixteen-digit case tries a name of 15 digits,
// one of 17 characters, and one of 16 with a G in it.
INSTANTIATE_TEST_SUITE_P(
    Cases, PmBoot,
    ::testing::Values(
        BootCase{"EmptyCard", {}, {}, {}},
        BootCase{"NspWithFlag", {A + "/exefs.nsp", A + "/flags/boot2.flag"}, {}, {ModA}},
        BootCase{"ExefsDirectoryWithFlag", {A + "/exefs/", A + "/flags/boot2.flag"}, {}, {ModA}},
        BootCase{"FlagWithoutCode", {A + "/flags/boot2.flag", A + "/toolbox.json"}, {}, {}},
        BootCase{"CodeWithoutFlag", {A + "/exefs.nsp", B + "/exefs/"}, {}, {}},
        BootCase{"NspThatIsADirectoryIsNoCode", {A + "/exefs.nsp/", A + "/flags/boot2.flag"}, {}, {}},
        BootCase{"FlagThatIsADirectoryIsNoFlag", {A + "/exefs.nsp", A + "/flags/boot2.flag/"}, {}, {}},
        BootCase{"NamesInAnyCase",
                 {"atmosphere/contents/0100000000000a01/EXEFS.NSP", "atmosphere/contents/0100000000000a01/Flags/Boot2.Flag",
                  "atmosphere/contents/0100000000000B02/ExeFS/", "atmosphere/contents/0100000000000B02/flags/BOOT2.FLAG"},
                 {},
                 {ModA, ModB}},
        BootCase{"ContentsDirectoryInAnyCase",
                 {"Atmosphere/CONTENTS/0100000000000A01/exefs.nsp", "Atmosphere/CONTENTS/0100000000000A01/flags/boot2.flag"},
                 {},
                 {ModA}},
        BootCase{"AscendingProgramIds",
                 {C + "/exefs.nsp", C + "/flags/boot2.flag", A + "/exefs.nsp", A + "/flags/boot2.flag", B + "/exefs/",
                  B + "/flags/boot2.flag"},
                 {},
                 {ModA, ModB, ModC}},
        BootCase{"OnlySixteenHexDigitNames",
                 {"atmosphere/contents/0100000000000A0/exefs.nsp", "atmosphere/contents/0100000000000A0/flags/boot2.flag",
                  "atmosphere/contents/0100000000000A01x/exefs.nsp",
                  "atmosphere/contents/0100000000000A01x/flags/boot2.flag",
                  "atmosphere/contents/010000000000GA01/exefs.nsp", "atmosphere/contents/010000000000GA01/flags/boot2.flag"},
                 {},
                 {}},
        BootCase{"ExtrasRunWithoutCodeAndOnce",
                 {A + "/exefs.nsp", A + "/flags/boot2.flag"},
                 {ModC, ModA, ModC, ModB},
                 {ModA, ModC, ModB}},
        BootCase{"HomeMenuAsExtraIsNotDuplicated", {}, {HomeMenu}, {}}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

class PmTable : public ::testing::Test {
protected:
    // Takes the configuration by value, so pointing it at the fixture's card leaves the caller's
    // copy alone. Programs installed before this call are seen by boot.
    ProcessTable& boot(ConsoleConfig cfg = {}) {
        cfg.sdRoot = card.path();
        return Console::boot(cfg).processes();
    }
    // Lives as long as the test, so files can still be added after the boot.
    testsupport::TempDir card;
};

TEST_F(PmTable, ApplicationRunsAsTheApplication) {
    ConsoleConfig cfg;
    // Game has no code on the card: the configured application runs without it.
    cfg.application = Game;
    ProcessTable& table = boot(cfg);
    ASSERT_TRUE(table.isRunning(Game));
    EXPECT_EQ(table.applicationProcessId(), table.processId(Game));
    EXPECT_EQ(table.moduleCount(), 0u) << "neither the home menu nor the application is a module";

    // A second boot without an application starts over, and the earlier one is gone.
    EXPECT_EQ(boot().applicationProcessId(), std::nullopt);
}

TEST_F(PmTable, LaunchAndTerminate) {
    install(card, ModA);
    install(card, ModB, true);
    ProcessTable& table = boot();
    const u64 homePid = *table.processId(HomeMenu);

    u64 pidA = 0, pidB = 0;
    ASSERT_EQ(table.launch(ModA, &pidA), 0u);
    ASSERT_EQ(table.launch(ModB, &pidB), 0u);
    EXPECT_GT(pidA, homePid);
    EXPECT_GT(pidB, pidA);
    EXPECT_EQ(table.processId(ModA), pidA);

    // The value 7 is a marker: a launch that fails must leave the caller's process id unwritten.
    u64 untouched = 7;
    EXPECT_EQ(table.launch(ModA, &untouched), ProcessTable::AlreadyStarted);
    EXPECT_EQ(untouched, 7u);
    // ModC was not installed, so it is refused for lack of code.
    EXPECT_EQ(table.launch(ModC, &untouched), ProcessTable::NotLaunchable);
    EXPECT_EQ(untouched, 7u);
    EXPECT_FALSE(table.isRunning(ModC));

    EXPECT_EQ(table.terminate(ModA), 0u);
    EXPECT_FALSE(table.isRunning(ModA));
    EXPECT_EQ(table.terminate(ModA), ProcessTable::ProcessNotFound);
    EXPECT_EQ(table.terminate(ModC), ProcessTable::ProcessNotFound);

    // A process id is never handed out twice.
    u64 again = 0;
    ASSERT_EQ(table.launch(ModA, &again), 0u);
    EXPECT_GT(again, pidB);
    // The list follows launch order, not program id: the relaunched ModA now stands behind ModB.
    EXPECT_EQ(programIds(table.running()), hexIds({HomeMenu, ModB, ModA}));
}

TEST_F(PmTable, LaunchabilityFollowsTheCard) {
    ProcessTable& table = boot();
    EXPECT_FALSE(table.isLaunchable(ModA));
    card.write("atmosphere/contents/0100000000000a01/exefs.nsp");
    EXPECT_TRUE(table.isLaunchable(ModA)) << "the card is looked at when launching, not only at boot";
}

TEST_F(PmTable, StartedByOtherMeans) {
    ProcessTable& table = boot();
    // Unlike launch, start does not ask for code on the card, and it returns the process id
    // directly.
    const u64 pid = table.start(ModC);
    EXPECT_TRUE(table.isRunning(ModC)) << "runs without code on the card";
    EXPECT_EQ(table.start(ModC), pid) << "a running program keeps its process";
    EXPECT_EQ(table.terminate(ModC), 0u);
}

TEST_F(PmTable, ModuleLimit) {
    install(card, ModA);
    install(card, ModB);
    install(card, ModC);
    ConsoleConfig cfg;
    // ModA, running from boot, takes one of the two slots and ModB takes the other. If the home
    // menu or Game counted as well, launching ModB would already fail.
    cfg.moduleLimit = 2;
    cfg.running = {ModA};
    cfg.application = Game;
    ProcessTable& table = boot(cfg);

    ASSERT_EQ(table.launch(ModB), 0u);
    EXPECT_EQ(table.moduleCount(), 2u);
    // ModC is installed, so the limit is the only reason left to refuse it.
    EXPECT_EQ(table.launch(ModC), ProcessTable::LimitReached);
    EXPECT_FALSE(table.isRunning(ModC));
    // A running program is reported as such even at the limit.
    EXPECT_EQ(table.launch(ModB), ProcessTable::AlreadyStarted);

    ASSERT_EQ(table.terminate(ModA), 0u);
    EXPECT_EQ(table.launch(ModC), 0u) << "a freed slot can be used again";
}

TEST_F(PmTable, Boot2StopsAtTheModuleLimitAndExtrasDoNot) {
    install(card, ModA, false, true);
    install(card, ModB, false, true);
    ConsoleConfig cfg;
    // Boot starts ModA, the lower id, and then has no slot for ModB. The extra ModC runs all the
    // same, so two modules are running under a limit of one.
    cfg.moduleLimit = 1;
    cfg.running = {ModC};
    ProcessTable& table = boot(cfg);
    EXPECT_EQ(programIds(table.running()), hexIds({HomeMenu, ModA, ModC}));
}

}  // namespace
