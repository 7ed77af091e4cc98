// The fixtures run as the console binary: each reports its checks through the debug output and
// ends with a status; a fault ends the run in the console's error form.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "nxhost/faults.hpp"
#include "nxhost/results.hpp"
#include "process.hpp"
#include "temp_dir.hpp"

namespace {

// Runs small programs through the emulator as child processes and judges them by exit status and
// by what they print. A table row or test picks a binary, its options and an input script; runIn
// builds the command line, and runBinary does the same on a throwaway card. Options for the
// emulator come before "--", words for the fixture after it. Standard output carries the fixture's
// own report, standard error the trace and the fatal error. Status 70 goes with a fatal error and
// 2 with a refused file, while 0 and 7 are ends the fixtures reach themselves.
std::string fixture(const std::string& name) { return std::string(EMU_FIXTURES) + "/" + name; }

/** A result as the fixtures' report writes it. */
std::string reported(Result rc) {
    // Ten characters and the terminator are the most a 32-bit result needs. The digits are lower
    // case and not padded, so 0x202 is written "0x202", unlike the eight-digit form of the fatal
    // line.
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", rc);
    return text;
}

// Custom scripts in this file finish with this same line, save the one case that lets its script
// run out while the program still waits.
constexpr const char* UntilTheEnd = "wait end 60 s\n";

/** The run on a card in @p dir's "sd", the headless @p script giving its input. */
testsupport::ProcessResult runIn(const testsupport::TempDir& dir, const std::string& file,
                                 const std::vector<std::string>& extra = {}, const std::string& scriptText = UntilTheEnd) {
    // The script lies beside "sd", not in it, so the card holds nothing the test did not mean to
    // put there.
    const auto script = dir.write("end.script", scriptText);
    std::vector<std::string> args = {VELKOR_PROGRAM, "--sd", dir.mkdir("sd").string(), "--script", script.string(),
                                     "--console-binary", file};
    // These follow the binary's path, so a row can add emulator options first and then "--" with
    // the fixture's own arguments.
    args.insert(args.end(), extra.begin(), extra.end());
    return testsupport::runProcess(args, dir.path(), 120);
}

// The directory is local to this call, so a caller cannot look at the card afterwards. A test that
// must do so makes its own directory and calls runIn, as ServicesRun does.
testsupport::ProcessResult runBinary(const std::string& file, const std::vector<std::string>& extra = {},
                                     const std::string& script = UntilTheEnd) {
    testsupport::TempDir dir;
    return runIn(dir, file, extra, script);
}

// Rows fill this by position, so the order of the fields matters. The script comes last because it
// has a default that most rows rely on.
struct BinaryRun {
    // GoogleTest takes this as the parameter's name: letters and digits only, and unique within
    // the suite.
    const char* name;
    std::string file;
    std::vector<std::string> extra;
    // The status the fixture itself ends with: 7 for the startup ones, 0 for the others.
    int status;
    std::vector<std::string> lines;  ///< each on the output, besides "ok" lines
    std::string script = UntilTheEnd;
};

class FixtureRun : public testing::TestWithParam<BinaryRun> {};

// A run must pass four checks: the status, no "FAIL", at least one "ok ", and each listed line.
// The "ok " check matters because a fixture that stopped before its first check would print no
// "FAIL" either.
TEST_P(FixtureRun, ReportsEveryCheckPassed) {
    const BinaryRun& run = GetParam();
    const auto r = runBinary(run.file, run.extra, run.script);
    EXPECT_EQ(r.status, run.status) << r.out << r.err;
    EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ok "), std::string::npos) << r.out << r.err;
    for (const std::string& line : run.lines) {
        // The newline fixes the end of the line, so "buttons held 0x1" is not satisfied by
        // "buttons held 0x14". The start is left open, so a row may give only the tail of a line.
        EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << line << "\n" << r.out;
    }
}

// The values are the fixtures' hex output. The heap is 0x400000 (4 MiB) unless --heap-limit
// changes it, and 8M gives 0x800000. A version packs one byte per part: 18.1.0 is 0x12, 0x01,
// 0x00, hence 0x120100. A second is 0x124f800, or 19,200,000, ticks. The 0x14 samples in 100 ms
// are 20, one every 5 ms. A and X held together give bits 0 and 2, hence 0x5.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, FixtureRun,
    testing::Values(
        BinaryRun{"StartupEntries", fixture("startup.nro"), {"--", "first", "with space"}, 7,
            {"heap size 0x400000", "system version 0x110000", "first \"with space\"",
             "ticks in a second's sleep 0x124f800"}},
        BinaryRun{"StartupAsLinked", fixture("startup.elf"), {}, 7, {"heap size 0x400000"}},
        BinaryRun{"HeapLimitAndVersion", fixture("startup.nro"), {"--heap-limit", "8M", "--firmware", "18.1.0"}, 7,
            {"heap size 0x800000", "system version 0x120100"}},
        BinaryRun{"Memory", fixture("memory.nro"), {}, 0, {}},
        BinaryRun{"Threads", fixture("threads.nro"), {}, 0, {}},
        BinaryRun{"EventsAndWaits", fixture("events.nro"), {}, 0, {}},
        BinaryRun{"MutexesAndConditionVariables", fixture("sync.nro"), {}, 0, {}},
        BinaryRun{"TransferMemory", fixture("transfer.nro"), {}, 0, {}},
        // On the real clock the threads run side by side: the kernel's work for one meets the
        // others' code on the CPU.
        BinaryRun{"MutexesAndConditionVariablesOnTheRealClock", fixture("sync.nro"), {"--clock", "real"}, 0, {}},
        BinaryRun{"ThreadsMadeWhileOthersRunOnTheRealClock", fixture("contention.nro"), {"--clock", "real"}, 0, {}},
        // The services' shared memory and events: the script's input reaches them as on the console.
        BinaryRun{"HidMemoryWithAHeld", fixture("input.nro"), {}, 0,
            {"buttons held 0x1", "samples in 100 ms 0x14"}, "hold A\nwait end 60 s\n"},
        BinaryRun{"HidMemoryWithNothingHeld", fixture("input.nro"), {}, 0, {"buttons held 0x0"}},
        // Held at the moment the program reads it: the sample of that moment has it.
        BinaryRun{"HidSampleOfTheScriptsMoment", fixture("input.nro"), {}, 0,
            {"buttons held 0x0", "a later thread at the same moment reads 0x1"}, "wait 100 ms\nhold A\nwait end 60 s\n"},
        BinaryRun{"HidMemoryWithTwoHeld", fixture("input.nro"), {}, 0, {"buttons held 0x5"}, "hold A X\nwait end 60 s\n"},
        BinaryRun{"HomeButtonEvent", fixture("buttons.nro"), {}, 0, {"ms until the press 0x96"},
            "wait 200 ms\nhome\nwait end 60 s\n"},
        BinaryRun{"SharedFonts", fixture("fonts.nro"), {}, 0,
            {"font 0 begins 0x10000", "font 1 begins 0x10000", "font 2 begins 0x10000", "font 3 begins 0x4f54544f",
             "font 4 begins 0x4f54544f", "font 5 begins 0x10000"}}),
    [](const testing::TestParamInfo<BinaryRun>& paramInfo) { return std::string(paramInfo.param.name); });

struct Fault {
    const char* name;
    // The word passed after "--" that tells the faults fixture which fault to cause.
    const char* kind;
    // Matched as the text right after "fatal error: result ", so a row may stop after the hex
    // value or go on to the module and description.
    const char* result;  ///< the fatal line's result
    std::vector<std::string> words;  ///< on standard error
};

class FaultRun : public testing::TestWithParam<Fault> {};

// The fault has to end the process: status 70, the result on the fatal line, and no "no fault"
// from the fixture. The last check wants svcOutputDebugString in the error text, a call the
// fixture makes for its report before it faults.
TEST_P(FaultRun, EndsInTheConsolesErrorForm) {
    const Fault& f = GetParam();
    const auto r = runBinary(fixture("faults.nro"), {"--", f.kind});
    EXPECT_EQ(r.status, 70) << r.out << r.err;
    EXPECT_EQ(r.out.find("no fault"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(std::string("fatal error: result ") + f.result), std::string::npos) << r.err;
    for (const std::string& w : f.words) EXPECT_NE(r.err.find(w), std::string::npos) << w << "\n" << r.err;
    // The calls that led there.
    EXPECT_NE(r.err.find("svcOutputDebugString"), std::string::npos) << r.err;
}

// A result holds the module in its low 9 bits and the description above them. 0x4A8 is 2 * 512 +
// 168, so module 168, description 2, shown to the user as 2168-0002. 0x4201 is 33 * 512 + 1, shown
// as 2001-0033. A changed result therefore means changing the hex, the split form and the error
// code together.
INSTANTIATE_TEST_SUITE_P(
    Faults, FaultRun,
    testing::Values(
        Fault{"UnmappedRead", "read", "0x000004A8 (module 168, description 2)",
              {"read of unmapped memory at 0x10", "(error 2168-0002)"}},
        Fault{"UnmappedWrite", "write", "0x000004A8", {"write to unmapped memory at 0x7000000000"}},
        Fault{"WriteToReadOnly", "write-ro", "0x000004A8", {"write to memory without write permission"}},
        Fault{"FetchFromData", "fetch-data", "0x000002A8 (module 168, description 1)",
              {"instruction fetch from memory without execute permission"}},
        Fault{"UndefinedInstruction", "undefined", "0x000000A8", {"undefined instruction"}},
        Fault{"Breakpoint", "brk", "0x00000AA8", {"breakpoint (brk)"}},
        Fault{"SvcBreak", "break", "0x00000CA8", {"svcBreak (reason 0x1, argument 0x1234, size 0x8)"}},
        Fault{"UnknownSystemCall", "unknown-svc", "0x000010A8", {"(system call 0x7E) is not answered"}},
        Fault{"UnknownService", "unknown-service", "0x00004201 (module 1, description 33)",
              {"svcSendSyncRequest on session 0x", "sm:#1 GetServiceHandle: the simulated console has no service \"nope\"",
               "(error 2001-0033)"}},
        Fault{"UnknownCommand", "unknown-command", "0x00004201",
              {"fsp-srv#99 (unknown): the simulated console does not answer fsp-srv#99",
               "svcSendSyncRequest(handle=0x"}}),
    [](const testing::TestParamInfo<Fault>& paramInfo) { return std::string(paramInfo.param.name); });

/** The hex value the fixture said after @p label, as it said it; empty when it said none. */
std::string said(const std::string& out, const std::string& label) {
    // The " 0x" belongs to the search, so the label followed by anything else is passed over. The
    // first match wins.
    const size_t at = out.find(label + " 0x");
    if (at == std::string::npos) return {};
    // Skips the label and the one space but keeps "0x", since the value is put into the expected
    // text as it stands. From "main thread 0x1a" this returns "0x1a".
    const size_t from = at + label.size() + 1;
    // Without a newline the length becomes huge and substr cuts it to the end of the text.
    return out.substr(from, out.find('\n', from) - from);
}

struct Stuck {
    const char* name;
    const char* kind;
    // Options for the emulator; the test adds "--" and the kind behind them.
    std::vector<std::string> extra;
    /** Each thread's wait in the report; "{label}" stands for the value the fixture said after it. */
    std::vector<std::string> waits;
};

class StuckRun : public testing::TestWithParam<Stuck> {};

// Handles and addresses are known only once the fixture has run, so the expected waits are
// templates. Each is filled from standard output, where the fixture told its values, and then
// looked for in the report on standard error.
TEST_P(StuckRun, EndsNamingEveryThreadsWait) {
    const Stuck& s = GetParam();
    // A copy, as the parameter is const. The row's options must stay ahead of "--", or they would
    // reach the fixture instead of the emulator.
    std::vector<std::string> extra = s.extra;
    extra.insert(extra.end(), {"--", s.kind});
    const auto r = runBinary(fixture("deadlock.nro"), extra);
    EXPECT_EQ(r.status, 70) << r.out << r.err;
    EXPECT_EQ(r.out.find("went on"), std::string::npos) << r.out;
    // 0xFA01 is 125 * 512 + 1, which gives the module 1 and description 125 here and the 2001-0125
    // below.
    EXPECT_NE(r.err.find("fatal error: result 0x0000FA01 (module 1, description 125)\nconsole binary: every thread of "
                         "the program waits for ever on what only another of them could end: "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("(error 2001-0125)\n"), std::string::npos) << r.err;
    // Taken by value because the loop below rewrites the text.
    for (std::string wait : s.waits) {
        // Each pass replaces the first placeholder left, so "thread {main thread} in
        // svcWaitSynchronization on {main waits on}" takes two. A row must close every brace it
        // opens.
        for (size_t open; (open = wait.find('{')) != std::string::npos;) {
            const size_t close = wait.find('}', open);
            const std::string value = said(r.out, wait.substr(open + 1, close - open - 1));
            // An unknown label would otherwise leave a gap in the expected text; stopping here
            // shows the fixture's output instead.
            ASSERT_FALSE(value.empty()) << wait << "\n" << r.out;
            wait.replace(open, close - open + 1, value);
        }
        EXPECT_NE(r.err.find(wait), std::string::npos) << wait << "\n" << r.err;
    }
}

// Most waits may stand anywhere in the report. The one for the ended thread starts with ": " and
// runs up to " (error", which pins the whole list: the main thread is the only one named.
INSTANTIATE_TEST_SUITE_P(
    Deadlocks, StuckRun,
    testing::Values(
        Stuck{"OnAnEventNobodySignals", "alone", {}, {"thread {main thread} in svcWaitSynchronization on {main waits on}"}},
        Stuck{"EachOnTheOthersEvent", "each-other", {},
              {"thread {main thread} in svcWaitSynchronization on {main waits on}",
               " in svcWaitSynchronization on {the other waits on}"}},
        Stuck{"EachOnTheOthersEventOnTheRealClock", "each-other", {"--clock", "real"},
              {"thread {main thread} in svcWaitSynchronization on {main waits on}",
               " in svcWaitSynchronization on {the other waits on}"}},
        // The check at a thread's end: the one that could have signalled is gone.
        Stuck{"TheThreadThatWouldSignalEnded", "forgotten", {},
              {": thread {main thread} in svcWaitSynchronization on {main waits on} (error"}},
        Stuck{"JoinsTheThreadWaitingForItsMutex", "mutex", {},
              {"thread {main thread} in svcWaitSynchronization on {the other thread}",
               "thread {the other thread} in svcArbitrateLock for the mutex at {the mutex at}"}},
        Stuck{"OnAConditionVariableNobodySignals", "condvar", {},
              {"thread {main thread} in svcWaitProcessWideKeyAtomic for the condition variable at {the condition "
               "variable at}"}}),
    [](const testing::TestParamInfo<Stuck>& paramInfo) { return std::string(paramInfo.param.name); });

// Waits that something can still end are no deadlock, whatever else waits for ever.
TEST(ConsoleBinary, WaitsThatCanStillEndGoOn) {
    struct Case {
        const char* what;
        const char* kind;
        std::string script;
        // Searched without a newline, so the start of a line is enough, as with "main thread 0x",
        // whose value differs by run.
        std::string line;  ///< on the output
    };
    // In the second case the script simply runs out. The run must then end with status 0, not with
    // the deadlock's 70, although both threads are still waiting.
    const Case cases[] = {
        {"the home button wakes the thread that wakes the main thread", "home", "wait 100 ms\nhome\nwait end 60 s\n",
         "ok woken by the thread the home button woke"},
        {"the script ends while both still wait, one for input", "home", "wait 100 ms\n", "main thread 0x"},
        {"another thread cancels the main thread's wait", "cancel", UntilTheEnd, "ok the wait cancelled by the other thread"},
    };
    for (const Case& c : cases) {
        const auto r = runBinary(fixture("deadlock.nro"), {"--", c.kind}, c.script);
        // Status 0 is what separates these from the StuckRun cases, which use the same fixture and
        // end with 70.
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.out << r.err;
        EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << c.what << "\n" << r.out;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << c.what << "\n" << r.out;
    }
}

// The services fixture against the real services, its card looked at afterwards.
struct ServicesCase {
    const char* name;
    std::vector<std::string> extra;
    std::vector<std::string> lines;
};

class ServicesRun : public testing::TestWithParam<ServicesCase> {};

// Every case, also one with a failing open, must leave the note on the card: the rules fail one
// call only, the first that matches.
TEST_P(ServicesRun, AnswersEveryRequestAndWritesTheCard) {
    const ServicesCase& run = GetParam();
    // Kept here and not in runBinary, because the card is read after the run and must still exist
    // then.
    testsupport::TempDir dir;
    const auto r = runIn(dir, fixture("services.nro"), run.extra);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
    std::vector<std::string> lines = run.lines;
    // 0x11 is 17, the same default firmware that StartupEntries sees as 0x110000.
    lines.push_back("firmware major 0x11");
    lines.push_back("a path out of the card answered " + reported(nxhost::fsResult(FsError_InvalidPath)));
    for (const std::string& line : lines) EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << line << "\n" << r.out;
    // The card's root is the "sd" directory on the host, so the guest's /emu/note.txt is found
    // there. The whole content is compared.
    EXPECT_EQ(testsupport::readHostFile(dir.path() / "sd" / "emu" / "note.txt"), "written by the console binary\n");
}

// "@1" picks the first matching call, and "=0x202" sets the result it fails with. Without one the
// answer is nxhost::InjectedFailure, which the expected line takes from the header.
INSTANTIATE_TEST_SUITE_P(
    Services, ServicesRun,
    testing::Values(
        ServicesCase{"Plain", {}, {}},
        // The rule meets the stand-in's own operation, which answers as in the PC build.
        ServicesCase{"FaultRuleOnOpenFile", {"--fail", "fsFsOpenFile:/emu/*@1", "--", "open-fails"},
                     {"OpenFile answered " + reported(nxhost::InjectedFailure)}},
        ServicesCase{"FaultRuleWithItsResult", {"--fail", "fsFsOpenFile@1=0x202", "--", "open-fails"},
                     {"OpenFile answered 0x202"}}),
    [](const testing::TestParamInfo<ServicesCase>& paramInfo) { return std::string(paramInfo.param.name); });

TEST(ConsoleBinary, TraceNamesEveryRequest) {
    const auto r = runBinary(fixture("services.nro"), {"--trace"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::istringstream lines(r.err);
    int sends = 0;
    for (std::string line; std::getline(lines, line);) {
        // A handle that is no session carries no request to name.
        if (line.find("] svcSendSyncRequest") == std::string::npos || line.ends_with("-> 0xE401")) continue;
        sends++;
        EXPECT_NE(line.find(", request="), std::string::npos) << line;
    }
    // Every send the fixture makes, but the one on a closed handle.
    EXPECT_EQ(sends, 21);
    // Each is looked for on its own, in no set order. Those that run from ", request=" to the
    // result tie the name and its answer to one trace line.
    for (const char* named : {
             ", request=sm:#0 RegisterClient) -> 0x0",
             ", request=sm:#1 GetServiceHandle) -> 0x0",
             ", request=fsp-srv#1 SetCurrentProcess) -> 0x0",
             ", request=IFileSystem control#0 ConvertCurrentObjectToDomain) -> 0x0",
             ", request=IFileSystem#8 OpenFile on object 1) -> 0x0",
             ", request=IFile#1 Write on object 2) -> 0x0",
             ", request=IFile close object 2) -> 0x0",
             ", request=IDirectory#0 Read on object 3) -> 0xD401",
             ", request=set:sys#4 GetFirmwareVersion2) -> 0x0",
             ", request=set:sys close) -> 0x0",
             ", request=none, the session was closed) -> 0xF601",
             ", request=sm: close) -> 0x0",
             "] svcSendSyncRequestWithUserBuffer(buffer=0x",
             // The services' own lines, and the stand-in's operations they answer through.
             "[nx] fsp-srv#18 OpenSdCardFileSystem() -> 0x0\n",
             "[nx] fsFsOpenFile(",
         }) {
        EXPECT_NE(r.err.find(named), std::string::npos) << named << "\n" << r.err;
    }
}

// What the run cost in the console's own instructions, and a heap the PC does not count.
TEST(ConsoleBinary, ReportsItsInstructionsAndWhoseHeapItIs) {
    const auto r = runBinary(fixture("threads.nro"));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto counted = testsupport::linesWith(r.out, "the console binary ran ");
    ASSERT_EQ(counted.size(), 1u) << r.out;
    // Both start at values the checks below refuse, so neither can pass without having been read.
    unsigned long long instructions = 0, beforeFrame = 1;
    // The return value counts the two numbers only; words after the second one are not compared.
    ASSERT_EQ(std::sscanf(counted[0].c_str(), "velkor: the console binary ran %llu instructions, %llu before its first frame",
                          &instructions, &beforeFrame),
              2)
        << counted[0];
    EXPECT_GT(instructions, 100u);
    EXPECT_EQ(beforeFrame, 0u) << "the fixture presents no frame";
    // The 4 MiB are the 0x400000 that the startup fixture reports as its heap size.
    EXPECT_NE(r.out.find("the program's heap: the console binary's own memory (budget 4 MiB, the heap its loader "
                         "gave), not counted here\n"),
              std::string::npos)
        << r.out;
}

TEST(ConsoleBinary, RefusedBeforeItRuns) {
    testsupport::TempDir dir;
    // Zero bytes carry neither format's magic number, so the file has to be refused for its
    // content, despite its name.
    const auto bad = dir.write("bad.nro", std::string(0x90, '\0'));
    const auto r = runBinary(bad.string());
    // Status 2 tells a file refused at loading from a fault while running, which gives 70.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("neither an ELF nor an NRO"), std::string::npos) << r.err;
}

}  // namespace

namespace {

TEST(ConsoleBinary, TraceListsEachSystemCall) {
    const auto r = runBinary(fixture("startup.nro"), {"--trace"});
    EXPECT_EQ(r.status, 7) << r.err;
    EXPECT_NE(r.err.find("[nx] svcGetInfo(out=0x0, id0=0x2, handle=0xffff8001, id1=0x0) -> 0x0\n"), std::string::npos)
        << r.err;
    // 0x3b9aca00 is 1,000,000,000 ns, the one-second sleep whose ticks StartupEntries checks.
    EXPECT_NE(r.err.find("[nx] svcSleepThread(ns=0x3b9aca00) -> 0x0\n"), std::string::npos) << r.err;
    // The built-in program's start hook does not run around the binary.
    EXPECT_EQ(r.err.find("fsInitialize"), std::string::npos) << r.err;
}

}  // namespace
