// The framework at the platform's edge: the process hooks, the two
// hand-built service commands and the move of controller input.
#include <gtest/gtest.h>

#include <orvo.hpp>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "nxhost/console.hpp"
#include "nxhost/display.hpp"
#include "nxhost/faults.hpp"
#include "nxhost/fonts.hpp"
#include "nxhost/kernel.hpp"
#include "nxhost/permissions.hpp"
#include "nxhost/process_table.hpp"
#include "nxhost/program.hpp"
#include "nxhost/services.hpp"
#include "nxhost/trace.hpp"

namespace {

using Change = nxhost::InputPermissions::Change;

// Resets the kernel, with its clock in virtual mode, before the console boots from cfg, then turns
// trace capture on so that tests can compare ops() and records(). Tests that boot inside a loop
// take the returned reference anew on each pass.
nxhost::Console& boot(nxhost::ConsoleConfig cfg = {}) {
    nxhost::Kernel::get().reset(nxhost::ClockMode::Virtual);
    nxhost::Console& c = nxhost::Console::boot(cfg);
    c.trace().setCapture(true);
    return c;
}

// Filters by name but keeps order and repeats: ops {a, x, b, a} with names {b, a} gives {a, b, a}.
// Comparing the result therefore still checks the order and the number of the calls named, while
// other calls in between are ignored.
std::vector<std::string> opsMatching(const std::vector<std::string>& ops, const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const auto& op : ops)
        if (std::find(names.begin(), names.end(), op) != names.end()) out.push_back(op);
    return out;
}

TEST(ProcessHooks, ConfigurationForThePlatform) {
    EXPECT_EQ(__nx_applet_type, AppletType_None);
    // The number is pinned beside the enumerator, so a header that renumbered the type would show
    // up here.
    EXPECT_EQ(int(__nx_applet_type), -2);
    EXPECT_EQ(__nx_fs_num_sessions, 1u);
    EXPECT_EQ(__nx_nv_transfermem_size, 0x40000u);
    EXPECT_EQ(__nx_vi_stray_layer_flags, 0u);
}

TEST(ProcessHooks, StartOpensSixServicesInOrderInOneSession) {
    nxhost::Console& c = boot();
    __appInit();
    // The whole trace is compared, not a part of it, so an added call fails the test as much as a
    // missing one. smExit comes last because the services are opened through the one service
    // manager session.
    EXPECT_EQ(c.trace().ops(),
              (std::vector<std::string>{"smInitialize", "fsInitialize", "hidInitialize", "plInitialize",
                                        "pmdmntInitialize", "hidsysInitialize", "setsysInitialize", "smExit"}));
    EXPECT_FALSE(c.services().smOpen());
    // Five names for six services: the font service is not looked up here, and its opening is
    // checked through plInitialize in the list above.
    for (const char* s : {"fs", "hid", "pm:dmnt", "hid:sys", "set:sys"}) EXPECT_TRUE(c.services().isOpen(s)) << s;

    // Drops the calls of the start, so that what is compared next comes from __appExit alone.
    c.trace().clear();
    __appExit();
    // Filtered, because the exit hook may make other calls too. The services close in the order
    // they were opened, not in reverse.
    EXPECT_EQ(opsMatching(c.trace().ops(), {"fsExit", "hidExit", "plExit", "pmdmntExit", "hidsysExit", "setsysExit"}),
              (std::vector<std::string>{"fsExit", "hidExit", "plExit", "pmdmntExit", "hidsysExit", "setsysExit"}));
    for (const char* s : {"fs", "hid", "pm:dmnt", "hid:sys", "set:sys"}) EXPECT_FALSE(c.services().isOpen(s)) << s;
}

TEST(ProcessHooks, SystemVersionAndFontServiceTypeWhetherOrNotTheLoaderPassesTheVersion) {
    // Without the version from the loader the start hook reads it from the system settings first;
    // the shared fonts' service type follows it either way.
    const std::vector<std::string> readsVersion = {"smInitialize", "setsysInitialize", "setsysGetFirmwareVersion",
                                                   "setsysExit", "fsInitialize"};
    // Both lists are only the beginning of the start hook's trace; the services after fsInitialize
    // are left to the test above.
    const std::vector<std::string> versionKnown = {"smInitialize", "fsInitialize"};
    struct Case {
        u32 firmware;
        bool loaderPasses;
        PlServiceType expected;
    };
    // 15.0.1 and 16.0.0 lie on either side of the change: below 16.0.0 the fonts use the System
    // service type, from there on User. Each version runs once with the loader passing it and once
    // without, and the expected type is the same in both runs.
    for (const Case& k : {Case{MAKEHOSVERSION(15, 0, 1), true, PlServiceType_System},
                          Case{MAKEHOSVERSION(15, 0, 1), false, PlServiceType_System},
                          Case{MAKEHOSVERSION(16, 0, 0), true, PlServiceType_User},
                          Case{MAKEHOSVERSION(16, 0, 0), false, PlServiceType_User},
                          Case{MAKEHOSVERSION(18, 1, 0), true, PlServiceType_User},
                          Case{MAKEHOSVERSION(18, 1, 0), false, PlServiceType_User}}) {
        nxhost::ConsoleConfig cfg;
        cfg.firmware = k.firmware;
        cfg.loaderPassesVersion = k.loaderPasses;
        nxhost::Console& c = boot(cfg);
        // Has to be read before __appInit: when the loader passes nothing the version is still 0
        // here, and the start hook is what fills it in.
        EXPECT_EQ(hosversionGet(), k.loaderPasses ? k.firmware : 0u);
        __appInit();
        const std::string what =
            std::to_string(HOSVER_MAJOR(k.firmware)) + (k.loaderPasses ? " passed" : " not passed");
        EXPECT_EQ(hosversionGet(), k.firmware) << what;
        EXPECT_EQ(c.fonts().serviceType(), k.expected) << what;
        const std::vector<std::string> ops = c.trace().ops();
        const std::vector<std::string>& start = k.loaderPasses ? versionKnown : readsVersion;
        // Compares the first start.size() calls. The min keeps the end iterator inside the trace
        // when fewer calls were made; the shorter list then simply compares unequal.
        EXPECT_EQ(std::vector<std::string>(ops.begin(), ops.begin() + long(std::min(ops.size(), start.size()))), start)
            << what;
        EXPECT_FALSE(c.services().smOpen()) << what;
        __appExit();
    }
}

TEST(ProcessHooks, AnUnreadableVersionStaysUnknownAsTheLibraryWouldLeaveIt) {
    // Without a version from the loader the start hook opens set:sys twice, first to read the
    // version and later for its own use. The @1 makes the first opening alone fail, so the later
    // one succeeds and the service is open at the end. The other rule lets the session open and
    // fails the reading itself.
    for (const char* failing : {"setsysInitialize@1", "setsysGetFirmwareVersion"}) {
        nxhost::ConsoleConfig cfg;
        cfg.loaderPassesVersion = false;
        std::string why;
        cfg.faults.push_back(*nxhost::parseFaultRule(failing, &why));
        nxhost::Console& c = boot(cfg);
        __appInit();
        EXPECT_EQ(hosversionGet(), 0u) << failing;
        // An unknown version is 0, which counts as lower than 16.0.0, so the fonts get the System
        // service type.
        EXPECT_EQ(c.fonts().serviceType(), PlServiceType_System) << failing;
        EXPECT_TRUE(c.services().isOpen("set:sys")) << failing << ": the start hook's own session is open";
        __appExit();
    }
}

class StartHookFailure : public ::testing::TestWithParam<const char*> {};

TEST_P(StartHookFailure, EndsTheProcessWithTheResultCode) {
    // In this style the child process runs the test binary afresh up to the death test instead of
    // carrying on from a bare fork, so it doesn't inherit threads or a console left by earlier
    // tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string op = GetParam();
    // Runs in the child process. The fault is part of the configuration, so it is in place before
    // __appInit opens its first service. If the hook returned in spite of the failure, the child
    // would end with status 0 and not through the fatal path the parent expects.
    auto child = [&] {
        nxhost::ConsoleConfig cfg;
        cfg.faults.push_back(nxhost::FaultRule{op, "", 0, false, 0x2A00B});
        boot(cfg);
        __appInit();
        std::exit(0);
    };
    // The pattern is matched against the child's standard error. The injected 0x2A00B is printed
    // with eight hex digits, hence 0x0002A00B.
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(nxhost::FatalExitStatus), "result 0x0002A00B");
}

// The operation's name also becomes the test's name; gtest takes only letters, digits and
// underscores there, which these names keep to.
INSTANTIATE_TEST_SUITE_P(EachService, StartHookFailure,
                         ::testing::Values("fsInitialize", "hidInitialize", "plInitialize", "pmdmntInitialize",
                                           "hidsysInitialize", "setsysInitialize"),
                         [](const auto& paramInfo) { return std::string(paramInfo.param); });

TEST(ProcessHooks, FailingServiceManagerSessionIsIgnored) {
    nxhost::ConsoleConfig cfg;
    cfg.faults.push_back(nxhost::FaultRule{"smInitialize"});
    nxhost::Console& c = boot(cfg);
    bool ran = false;
    // The callable runs even though the session could not be opened, and smExit is still called
    // afterwards. Services opened inside such a callable have to report their own failure.
    orvo::hlp::doWithSmSession([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(c.trace().ops(), (std::vector<std::string>{"smInitialize", "smExit"}));
}

/* The hand-built commands, as the simulated services decoded their bytes. */

TEST(ServiceCommands, InputPermissionRequestLayout) {
    nxhost::Console& c = boot();
    __appInit();
    c.trace().clear();
    // An id with eight different bytes shows a swapped or cut-off field, which a small number such
    // as 0x51 could hide. The two calls also use opposite flags, so a flag stuck at one value
    // fails the log comparison.
    EXPECT_EQ(orvo::hlp::hidsysEnableAppletToGetInput(false, 0x1122334455667788), 0u);
    EXPECT_EQ(orvo::hlp::hidsysEnableAppletToGetInput(true, 0x51), 0u);
    EXPECT_EQ(c.permissions().log(), (std::vector<Change>{{0x1122334455667788, false}, {0x51, true}}));
    std::vector<nxhost::TraceRecord> records;
    for (const auto& r : c.trace().records())
        if (r.op == "serviceDispatchImpl") records.push_back(r);
    ASSERT_EQ(records.size(), 2u);
    // Of the 16 bytes the 64-bit id takes eight, which leaves eight for the flag: it does not
    // travel as a single packed byte in front of the id.
    EXPECT_NE(records[0].args.find("cmd=503, in=16 bytes, permitInput=0, aruid=0x1122334455667788"), std::string::npos)
        << records[0].args;
    __appExit();
}

TEST(ServiceCommands, AddToLayerStackRequestLayout) {
    nxhost::Console& c = boot();
    __appInit();
    // The start hook has closed its service manager session by now, so opening the display service
    // needs one of its own. A failing ASSERT inside the lambda leaves the lambda, not the test.
    orvo::hlp::doWithSmSession([] { ASSERT_EQ(viInitialize(ViServiceType_Manager), 0u); });
    ViDisplay display;
    ASSERT_EQ(viOpenDisplay("Default", &display), 0u);
    u64 id = 0;
    ASSERT_EQ(viCreateManagedLayer(&display, ViLayerFlags(0), 0, &id), 0u);
    // Nothing but the id is filled in; the request carries the stack and the layer's id, as the
    // expected arguments below show.
    ViLayer layer{};
    layer.layer_id = id;

    c.trace().clear();
    EXPECT_EQ(orvo::hlp::viAddToLayerStack(&layer, ViLayerStack_Screenshot), 0u);
    EXPECT_EQ(orvo::hlp::viAddToLayerStack(&layer, ViLayerStack_Null), 0u);
    // One layer can be on several stacks. Screenshot is 2 and Null is 10, listed in the order they
    // were added.
    EXPECT_EQ(c.display().layer(id)->stacks, (std::vector<u32>{2, 10}));
    char expectedArgs[96];
    std::snprintf(expectedArgs, sizeof expectedArgs, "cmd=6000, in=16 bytes, stack=2, layer=0x%lX", id);
    std::string args;
    // Takes the arguments of the first dispatch, the one for the Screenshot stack; the
    // args.empty() test keeps the second from replacing them.
    for (const auto& r : c.trace().records())
        if (r.op == "serviceDispatchImpl" && args.empty()) args = r.args;
    EXPECT_NE(args.find(expectedArgs), std::string::npos) << args;

    // A layer the display does not know: the service's error comes back.
    layer.layer_id = id + 100;
    EXPECT_NE(orvo::hlp::viAddToLayerStack(&layer, ViLayerStack_Default), 0u);
    viCloseDisplay(&display);
    viExit();
    __appExit();
}

TEST(ServiceCommands, UnknownCommandGetsAnError) {
    boot();
    __appInit();
    const u8 bytes[16] = {};
    // Command 504 comes with the 16 bytes that 503 takes, so the number is what gets it refused.
    // The next call turns this round: a known number with half its bytes.
    EXPECT_NE(serviceDispatchImpl(hidsysGetServiceSession(), 504, bytes, sizeof bytes, nullptr, 0, SfDispatchParams{}),
              0u);
    EXPECT_NE(serviceDispatchImpl(hidsysGetServiceSession(), 503, bytes, 8, nullptr, 0, SfDispatchParams{}), 0u)
        << "a request of the wrong size";
    __appExit();
}

/* Moving the controller input: every running system applet, the application, then id 0. */

struct ForegroundCase {
    const char* name;
    std::vector<u64> running;  // besides the home menu
    // Whether an application runs. Without one its place in the sequence is taken by id 0.
    bool game;
};

class Foreground : public ::testing::TestWithParam<ForegroundCase> {};

TEST_P(Foreground, PermissionSequence) {
    const ForegroundCase k = GetParam();
    const u64 game = 0x0100ABCD00000000;
    nxhost::ConsoleConfig cfg;
    cfg.running = k.running;
    if (k.game) cfg.application = game;
    nxhost::Console& c = boot(cfg);
    __appInit();

    // The applets in id order as they run, then the application (0 when none), then id 0.
    std::vector<u64> applets;
    // Walks the 32 ids from 0x1000 to 0x101F, both ends included. The SeveralApplets case also
    // runs 0x1020, one past the end; it never gets into applets, so a request sent for it would
    // make the exact comparison of the log fail.
    for (u64 id = 0x0100000000001000; id <= 0x010000000000101F; id++) {
        if (auto pid = c.processes().processId(id)) applets.push_back(*pid);
    }
    const u64 appPid = k.game ? *c.processes().applicationProcessId() : 0;

    // Shared by both passes: the opening notes in it whose input was taken, and the closing that
    // follows works with those notes. The order true, then false, therefore matters.
    orvo::hlp::InputTakenFrom taken;
    for (bool enabled : {true, false}) {
        c.permissions().clearLog();
        orvo::hlp::requestForeground(enabled, taken);
        std::vector<Change> expected;
        for (u64 pid : applets) expected.push_back({pid, !enabled});
        expected.push_back({appPid, !enabled});
        // Id 0 is permitted last in both directions. With the home menu alone, opening logs {menu,
        // false}, {0, false}, {0, true}: id 0 is first blocked in the application's place, and
        // this last request undoes it.
        expected.push_back({0, true});
        EXPECT_EQ(c.permissions().log(), expected) << (enabled ? "opening" : "closing");
        for (u64 pid : applets) EXPECT_EQ(c.permissions().permitted(pid), !enabled);
        if (k.game) {
            EXPECT_EQ(c.permissions().permitted(appPid), !enabled);
        }
        EXPECT_TRUE(c.permissions().permitted(0)) << "id 0 ends permitted";
    }
    __appExit();
}

INSTANTIATE_TEST_SUITE_P(
    Consoles, Foreground,
    ::testing::Values(ForegroundCase{"HomeMenuOnly", {}, false}, ForegroundCase{"HomeMenuAndGame", {}, true},
                      ForegroundCase{"SeveralApplets", {0x0100000000001013, 0x010000000000101F, 0x0100000000001020},
                                     true},
                      ForegroundCase{"AppletsNoGame", {0x0100000000001001}, false}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

/* Giving the input back when look-ups or the permission requests fail on the way. */

struct HandBackCase {
    const char* name;
    std::vector<const char*> failing;  // --fail rules, counted from the closing on
    bool back;                         // whether every process has its input afterwards
};

class HandBack : public ::testing::TestWithParam<HandBackCase> {};

TEST_P(HandBack, EveryProcessTheOpeningBlockedIsPermittedAgain) {
    const HandBackCase k = GetParam();
    nxhost::ConsoleConfig cfg;
    cfg.running = {0x0100000000001013, 0x010000000000101F};
    cfg.application = 0x0100ABCD00000000;
    nxhost::Console& c = boot(cfg);
    __appInit();

    orvo::hlp::InputTakenFrom taken;
    // Runs before the faults are added, so it goes through and fills taken with the processes it
    // blocked.
    orvo::hlp::requestForeground(true, taken);
    std::vector<u64> blocked;
    for (u64 id : {nxhost::ProcessTable::HomeMenuProgramId, u64(0x0100000000001013), u64(0x010000000000101F)})
        blocked.push_back(*c.processes().processId(id));
    // Four processes are now expected to be blocked: the home menu, two applets and the
    // application. The assertion below makes sure of it, since otherwise being permitted after the
    // closing would prove nothing.
    blocked.push_back(*c.processes().applicationProcessId());
    for (u64 pid : blocked) ASSERT_FALSE(c.permissions().permitted(pid)) << pid;

    for (const char* rule : k.failing) {
        std::string why;
        auto parsed = nxhost::parseFaultRule(rule, &why);
        ASSERT_TRUE(parsed) << rule << ": " << why;
        c.faults().add(*parsed);
    }
    c.trace().clear();
    orvo::hlp::requestForeground(false, taken);
    size_t requests = 0;
    for (const auto& r : c.trace().records()) requests += r.op == "serviceDispatchImpl";
    for (u64 pid : blocked) EXPECT_EQ(c.permissions().permitted(pid), k.back) << "process " << pid;
    // A process stays noted until its input is back, so an empty list means that nothing is left
    // for a later closing to do.
    EXPECT_EQ(taken.pids().empty(), k.back);
    if (k.back) {
        // Id 0 is not one of the blocked processes, so it is checked on its own.
        EXPECT_TRUE(c.permissions().permitted(0));
    } else {
        // Each of them and id 0, every request sent a bounded number of times.
        EXPECT_EQ(requests, (blocked.size() + 1) * orvo::hlp::PermitInputAttempts);
        // Those still blocked get it back at the next closing that gets through.
        c.faults().clear();
        // Called with the same taken, whose ids are what this second closing has to go by.
        orvo::hlp::requestForeground(false, taken);
        for (u64 pid : blocked) EXPECT_TRUE(c.permissions().permitted(pid)) << "process " << pid << ", later";
        EXPECT_TRUE(taken.pids().empty());
    }
    __appExit();
}

// The cases with failing look-ups still give the input back, because the closing can use the ids
// noted at the opening instead of asking again. In AnApplicationPermitFailsTwice, request 4 is the
// application's: the home menu and the two applets come before it. The last rule has no count and
// so hits each request, the one case where the input stays blocked.
INSTANTIATE_TEST_SUITE_P(
    Failures, HandBack,
    ::testing::Values(
        HandBackCase{"NothingFails", {}, true},
        HandBackCase{"HomeMenuLookUpFails", {"pmdmntGetProcessId:0100000000001000"}, true},
        HandBackCase{"EveryLookUpFails", {"pmdmntGetProcessId", "pmdmntGetApplicationProcessId"}, true},
        HandBackCase{"ApplicationLookUpFails", {"pmdmntGetApplicationProcessId"}, true},
        HandBackCase{"FirstPermitFailsOnce", {"serviceDispatchImpl:hid:sys*@1"}, true},
        HandBackCase{"AnApplicationPermitFailsTwice",
                     {"serviceDispatchImpl:hid:sys*@4", "serviceDispatchImpl:hid:sys*@5"}, true},
        HandBackCase{"LookUpsAndAPermitFail", {"pmdmntGetProcessId@2+", "serviceDispatchImpl:hid:sys*@2"}, true},
        HandBackCase{"InputSystemFailsThroughout", {"serviceDispatchImpl:hid:sys*"}, false}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace
