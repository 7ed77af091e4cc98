// The process manager's interfaces as a program calls them: sessions, results, faults and the trace.
#include <gtest/gtest.h>
#include <switch.h>

#include <cstdio>
#include <string>
#include <vector>

#include "nxhost/console.hpp"
#include "nxhost/process_table.hpp"
#include "nxhost/trace.hpp"
#include "temp_dir.hpp"

namespace {

using nxhost::Console;
using nxhost::ConsoleConfig;
using nxhost::ProcessTable;

// The tests boot a console from a temporary card and call the pmdmnt and pmshell functions as a
// program would, then check the outcome against the console's own process table. The card decides
// what can happen: ModA is started by the boot, ModB can be launched but is not running, and
// Missing has no code at all. A call needs its own session to be open, and opening one needs a
// service-manager session, so boot() sets these up in that order before handing over the console.
constexpr u64 ModA = 0x0100000000000A01;
constexpr u64 ModB = 0x0100000000000B02;
constexpr u64 Missing = 0x0100000000000C03;
constexpr u64 Game = 0x0100000000010000;

class PmApi : public ::testing::Test {
protected:
    void SetUp() override {
        // Code and a boot2 flag: ModA is already running when a test begins.
        card.write("atmosphere/contents/0100000000000A01/exefs.nsp");
        card.write("atmosphere/contents/0100000000000A01/flags/boot2.flag");
        // An exefs directory without a flag: ModB is launchable but stays stopped until a test
        // launches it.
        card.mkdir("atmosphere/contents/0100000000000B02/exefs");
    }

    Console& boot(ConsoleConfig cfg = {}) {
        // Replaces any sdRoot the caller set, so that the console reads this test's card.
        cfg.sdRoot = card.path();
        Console& console = Console::boot(cfg);
        smInitialize();
        EXPECT_EQ(pmdmntInitialize(), 0u);
        EXPECT_EQ(pmshellInitialize(), 0u);
        // The service manager is needed to open the two sessions, not to use them, so it can be
        // closed here.
        smExit();
        return console;
    }

    static NcmProgramLocation at(u64 programId) { return NcmProgramLocation{programId, NcmStorageId_None, {}}; }

    testsupport::TempDir card;
};

TEST_F(PmApi, GetProcessId) {
    ProcessTable& table = boot().processes();
    u64 pid = 0;
    EXPECT_EQ(pmdmntGetProcessId(&pid, ModA), 0u);
    // processId gives an optional, and an empty one never equals a number, so this also shows that
    // ModA is running.
    EXPECT_EQ(pid, table.processId(ModA));
    EXPECT_NE(pid, 0u);

    pid = 0;
    EXPECT_EQ(pmdmntGetProcessId(&pid, ModB), ProcessTable::ProcessNotFound);
    EXPECT_EQ(pid, 0u);
}

TEST_F(PmApi, ApplicationProcessId) {
    ConsoleConfig cfg;
    cfg.application = Game;
    ProcessTable& table = boot(cfg).processes();
    u64 pid = 0;
    EXPECT_EQ(pmdmntGetApplicationProcessId(&pid), 0u);
    EXPECT_EQ(pid, table.processId(Game));

    // A fresh boot without an application replaces the console, so the table reference from above
    // must not be used any more.
    boot();
    pid = 0x1234;
    EXPECT_NE(pmdmntGetApplicationProcessId(&pid), 0u);
    EXPECT_EQ(pid, 0x1234u) << "no application: the pid is left as it was";
}

TEST_F(PmApi, LaunchAndTerminate) {
    ProcessTable& table = boot().processes();
    const NcmProgramLocation b = at(ModB);

    u64 pid = 0;
    ASSERT_EQ(pmshellLaunchProgram(0, &b, &pid), 0u);
    EXPECT_EQ(table.processId(ModB), pid);
    EXPECT_EQ(pmshellTerminateProgram(ModB), 0u);
    EXPECT_FALSE(table.isRunning(ModB));
    EXPECT_EQ(pmshellLaunchProgram(0, &b, nullptr), 0u) << "the pid is written only when asked for";
    EXPECT_TRUE(table.isRunning(ModB));

    struct Failure {
        u64 program;
        Result expected;
    };
    // ModA fails because boot2 has started it, Missing because the card has no code for it. The
    // pid is zeroed in each round, so a value written by a failed launch would show.
    for (const Failure& f : {Failure{ModA, MAKERESULT(Module_Pm, PmError_AlreadyStarted)},
                             Failure{Missing, ProcessTable::NotLaunchable}}) {
        const NcmProgramLocation loc = at(f.program);
        pid = 0;
        EXPECT_EQ(pmshellLaunchProgram(0, &loc, &pid), f.expected) << std::hex << f.program;
        EXPECT_EQ(pid, 0u);
    }
    // The loop compares with this constant itself, so a value of 0 would let a successful launch
    // pass as the expected failure.
    EXPECT_NE(ProcessTable::NotLaunchable, 0u);
    EXPECT_EQ(pmshellTerminateProgram(Missing), MAKERESULT(Module_Pm, PmError_ProcessNotFound));
    EXPECT_EQ(pmshellLaunchProgram(0, nullptr, &pid), PLATFORM_RESULT(BadInput));
}

TEST_F(PmApi, ModuleLimitFailsTheLaunch) {
    ConsoleConfig cfg;
    cfg.moduleLimit = 1;  // boot2 has started ModA
    ProcessTable& table = boot(cfg).processes();
    const NcmProgramLocation b = at(ModB);
    u64 pid = 0;
    // ModA fills the single slot, so ModB is turned down although its code is on the card.
    EXPECT_EQ(pmshellLaunchProgram(0, &b, &pid), KERNELRESULT(OutOfResource));
    EXPECT_FALSE(table.isRunning(ModB));
}

TEST_F(PmApi, OperationsNeedTheirSession) {
    ConsoleConfig cfg;
    cfg.sdRoot = card.path();
    // Boots directly, since the fixture's boot() would open the sessions whose absence is tested.
    Console::boot(cfg);
    EXPECT_EQ(pmdmntInitialize(), PLATFORM_RESULT(NotInitialized)) << "outside a service-manager session";
    EXPECT_EQ(pmshellInitialize(), PLATFORM_RESULT(NotInitialized));

    const NcmProgramLocation b = at(ModB);
    u64 pid = 0;
    EXPECT_EQ(pmdmntGetProcessId(&pid, ModA), PLATFORM_RESULT(NotInitialized));
    EXPECT_EQ(pmdmntGetApplicationProcessId(&pid), PLATFORM_RESULT(NotInitialized));
    EXPECT_EQ(pmshellLaunchProgram(0, &b, &pid), PLATFORM_RESULT(NotInitialized));
    EXPECT_EQ(pmshellTerminateProgram(ModA), PLATFORM_RESULT(NotInitialized));
    // None of the refused calls wrote to the pid.
    EXPECT_EQ(pid, 0u);

    // Each interface is a session of its own, and an exit closes it.
    smInitialize();
    ASSERT_EQ(pmdmntInitialize(), 0u);
    smExit();
    EXPECT_EQ(pmdmntGetProcessId(&pid, ModA), 0u);
    // ModA is running and pmdmnt is open, so the missing pmshell session is what makes this fail.
    EXPECT_EQ(pmshellTerminateProgram(ModA), PLATFORM_RESULT(NotInitialized));
    pmdmntExit();
    EXPECT_EQ(pmdmntGetProcessId(&pid, ModA), PLATFORM_RESULT(NotInitialized));
}

TEST_F(PmApi, InjectedFaultsMatchTheProgramId) {
    ConsoleConfig cfg;
    // The first rule matches ids ending in 0B02 and is used up after one call. The second gives
    // its own result, 0x1234, in place of InjectedFailure.
    cfg.faults = {nxhost::FaultRule{"pmshellLaunchProgram", "*0B02", 1},
                  nxhost::FaultRule{"pmdmntGetProcessId", "", 0, false, 0x1234}};
    ProcessTable& table = boot(cfg).processes();
    const NcmProgramLocation b = at(ModB);

    u64 pid = 0;
    EXPECT_EQ(pmshellLaunchProgram(0, &b, &pid), nxhost::InjectedFailure);
    EXPECT_FALSE(table.isRunning(ModB)) << "a failed launch starts nothing";
    EXPECT_EQ(pmshellLaunchProgram(0, &b, &pid), 0u) << "only the first call fails";
    pid = 0;
    EXPECT_EQ(pmdmntGetProcessId(&pid, ModA), 0x1234u);
    EXPECT_EQ(pid, 0u);
}

TEST_F(PmApi, CallsAreTraced) {
    Console& console = boot();
    // Capture starts after the boot, so the opening of the sessions is not among the two records
    // expected below.
    console.trace().setCapture(true);
    const NcmProgramLocation b = at(ModB);
    u64 pid = 0;
    pmshellLaunchProgram(0, &b, &pid);
    pmdmntGetProcessId(&pid, Missing);

    const std::vector<nxhost::TraceRecord> records = console.trace().records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].op, "pmshellLaunchProgram");
    EXPECT_EQ(records[0].result, 0u);
    EXPECT_NE(records[0].args.find("0x0100000000000B02"), std::string::npos) << records[0].args;
    char pidText[32];
    // The trace shows the pid the launch handed back, so the text can be built only after the
    // call: a pid of 81 would be looked for as pid=0x51.
    std::snprintf(pidText, sizeof pidText, "pid=0x%lX", pid);
    EXPECT_NE(records[0].args.find(pidText), std::string::npos) << records[0].args;
    EXPECT_EQ(records[1].op, "pmdmntGetProcessId");
    EXPECT_EQ(records[1].result, ProcessTable::ProcessNotFound);
}

}  // namespace
