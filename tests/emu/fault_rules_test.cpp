// Fault rules that name system calls: the call fails with the rule's result, or the kernel's own
// for it, having done nothing; the fixture says what each call answered.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "nxemu/console_binary.hpp"
#include "process.hpp"
#include "temp_dir.hpp"

namespace {

const std::string Failed = std::string(EMU_FIXTURES) + "/failed.nro";

testsupport::ProcessResult runVelkor(const std::vector<std::string>& extra) {
    testsupport::TempDir dir;
    const auto script = dir.write("end.script", "wait end 60 s\n");
    std::vector<std::string> args = {VELKOR_PROGRAM, "--sd", dir.mkdir("sd").string(), "--script", script.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return testsupport::runProcess(args, dir.path(), 120);
}

/** The fixture run with a --fail for each of @p rules. */
testsupport::ProcessResult runFailed(const std::vector<std::string>& rules, std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), {"--console-binary", Failed});
    for (const std::string& rule : rules) extra.insert(extra.end(), {"--fail", rule});
    return runVelkor(extra);
}

/** "WHAT #1 A", "WHAT #2 B", ...: the fixture's report of each call in turn. */
std::vector<std::string> answers(const std::string& what, std::vector<std::string> results) {
    std::vector<std::string> out;
    for (size_t i = 0; i < results.size(); i++) out.push_back(what + " #" + std::to_string(i + 1) + " " + results[i]);
    return out;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The kernel's results as the fixture writes them.
const std::string OutOfResource = "0x10801";
const std::string InvalidCurrentMemory = "0xd401";
const std::string SessionClosed = "0xf601";
const std::string NotFound = "0xf201";

/** A map tried until it holds: each try's answer, and the memory's type after it. */
std::vector<std::string> maps(std::vector<std::string> results) {
    std::vector<std::string> out;
    for (size_t i = 0; i < results.size(); i++) {
        const std::string n = " #" + std::to_string(i + 1) + " ";
        out.push_back("svcMapSharedMemory" + n + results[i]);
        out.push_back("memory type after svcMapSharedMemory" + n + (results[i] == "0x0" ? "0x6" : "0x0"));
    }
    return out;
}

struct RuleRun {
    const char* name;
    std::vector<std::string> rules;
    std::vector<std::string> threads;  ///< each svcCreateThread's answer
    const char* ran;                   ///< how many threads ran
    std::vector<std::string> ports, sends, mappings;
};

class SystemCallRule : public testing::TestWithParam<RuleRun> {};

TEST_P(SystemCallRule, ReachesTheProgramWithItsResult) {
    const RuleRun& run = GetParam();
    const auto r = runFailed(run.rules);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
    const std::vector<std::string> expected = answers("svcCreateThread", run.threads) +
                                              std::vector<std::string>{std::string("threads ran ") + run.ran} +
                                              answers("svcConnectToNamedPort", run.ports) +
                                              answers("svcSendSyncRequest", run.sends) + maps(run.mappings);
    std::vector<std::string> got;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" #") != std::string::npos || line.starts_with("threads ran")) got.push_back(line);
    }
    EXPECT_EQ(got, expected) << r.out;
}

const std::vector<std::string> ThreeMade = {"0x0", "0x0", "0x0"};
const std::vector<std::string> Connected = {"0x0"};
const std::vector<std::string> ThreeSent = {"0x0", "0x0", "0x0"};
const std::vector<std::string> Mapped = {"0x0"};

INSTANTIATE_TEST_SUITE_P(
    Rules, SystemCallRule,
    testing::Values(
        RuleRun{"None", {}, ThreeMade, "0x3", Connected, ThreeSent, Mapped},
        // The thread limit reached: the program is told so and no thread is made.
        RuleRun{"SecondThread", {"svcCreateThread@2"}, {"0x0", OutOfResource, "0x0"}, "0x2", Connected, ThreeSent,
                Mapped},
        RuleRun{"SecondThreadAndAfter", {"svcCreateThread@2+"}, {"0x0", OutOfResource, OutOfResource}, "0x1",
                Connected, ThreeSent, Mapped},
        RuleRun{"EveryThreadWithItsResult", {"svcCreateThread=0xce01"}, {"0xce01", "0xce01", "0xce01"}, "0x0",
                Connected, ThreeSent, Mapped},
        // A send refused leaves the request unsent: the next one is the program's second try.
        RuleRun{"FirstSend", {"svcSendSyncRequest@1"}, ThreeMade, "0x3", Connected,
                {SessionClosed, "0x0", "0x0", "0x0"}, Mapped},
        RuleRun{"ThirdSendWithItsResult", {"svcSendSyncRequest@3=0x1a01"}, ThreeMade, "0x3", Connected,
                {"0x0", "0x0", "0x1a01", "0x0"}, Mapped},
        // A map refused maps nothing.
        RuleRun{"FirstMap", {"svcMapSharedMemory@1"}, ThreeMade, "0x3", Connected, ThreeSent,
                {InvalidCurrentMemory, "0x0"}},
        RuleRun{"TwoCallsAtOnce", {"svcConnectToNamedPort@1", "svcMapSharedMemory@1+"}, ThreeMade, "0x3",
                {NotFound, "0x0"}, ThreeSent, {InvalidCurrentMemory, InvalidCurrentMemory}}),
    [](const testing::TestParamInfo<RuleRun>& paramInfo) { return std::string(paramInfo.param.name); });

TEST(SystemCallRules, TheTraceShowsTheFailedCall) {
    const auto r = runFailed({"svcCreateThread@2", "svcSendSyncRequest@1"}, {"--trace"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> threads;
    for (const std::string& line : testsupport::linesWith(r.err, "] svcCreateThread(")) {
        threads.push_back(line.substr(line.rfind(" -> ") + 4));
    }
    EXPECT_EQ(threads, (std::vector<std::string>{"0x0", "0x10801", "0x0"})) << r.err;
    // The send failed before any service read its request: its arguments, no request named.
    const std::vector<std::string> sends = testsupport::linesWith(r.err, "] svcSendSyncRequest(");
    ASSERT_GE(sends.size(), 2u) << r.err;
    EXPECT_TRUE(std::regex_match(sends[0], std::regex(R"(\[nx\] svcSendSyncRequest\(handle=0x[0-9a-f]+\) -> 0xF601)")))
        << sends[0];
    EXPECT_NE(sends[1].find(", request=sm:#1 GetServiceHandle) -> 0x0"), std::string::npos) << sends[1];
}

TEST(SystemCallRules, UsageErrors) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> words;  ///< on standard error
    };
    const Case cases[] = {
        {{"--fail", "svcCreateThread@1"},
         {"option --fail: 'svcCreateThread@1' names a system call: it applies only to console-binary runs"}},
        {{"--console-binary", Failed, "--fail", "svcCreateThread:*"}, {"svcCreateThread takes no ':PATTERN'"}},
        {{"--fail", "svcCreateThread=short", "--console-binary", Failed}, {"only fsFileRead can be cut short"}},
        {{"--console-binary", Failed, "--fail", "svccreatethread"}, {"(names keep their case: svcCreateThread)"}},
        // A call that has no result to fail is no name a rule takes; the list says which are.
        {{"--console-binary", Failed, "--fail", "svcSleepThread"},
         {"unknown operation 'svcSleepThread'; the operations: framebufferBegin",
          " waitObjects; the system calls (console-binary runs only): svcArbitrateLock svcArbitrateUnlock",
          " svcSendSyncRequest ", " svcWaitSynchronization\n"}},
    };
    for (const Case& c : cases) {
        const auto r = runVelkor(c.args);
        EXPECT_EQ(r.status, 2) << c.args.back() << "\n" << r.err;
        for (const std::string& w : c.words) EXPECT_NE(r.err.find(w), std::string::npos) << w << "\n" << r.err;
    }
}

// Every system call answered here is one a rule may fail, or one that cannot fail: a handler added
// to the table must say which.
TEST(SystemCallRules, EveryAnsweredCallIsFailableOrCannotFail) {
    const std::set<std::string> cannotFail = {
        "svcExitProcess", "svcExitThread", "svcBreak", "svcSleepThread", "svcGetSystemTick",
        "svcGetCurrentProcessorNumber", "svcSignalProcessWideKey",
    };
    std::ifstream in(VELKOR_SOURCE_DIR "/libs/nxemu/src/svc_table.cpp");
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    const std::regex row(R"re(\{0x[0-9A-F]+, "(svc\w+)", (nullptr|svc::\w+),)re");
    std::set<std::string> answered;
    for (std::sregex_iterator m(source.begin(), source.end(), row), end; m != end; ++m) {
        if ((*m)[2] != "nullptr") answered.insert((*m)[1]);
    }
    ASSERT_GT(answered.size(), cannotFail.size()) << "the table was read";
    std::set<std::string> failable;
    for (const nxhost::AddedOperation& op : nxemu::systemCallFaults().operations) {
        failable.insert(std::string(op.name));
        EXPECT_TRUE(answered.contains(std::string(op.name))) << op.name << " is failable but not answered";
        EXPECT_NE(op.result, 0u) << op.name;
    }
    for (const std::string& name : answered) {
        EXPECT_NE(failable.contains(name), cannotFail.contains(name)) << name;
    }
}

// The README's table of what each call fails with by default is the table the rules use.
TEST(SystemCallRules, TheReadmeGivesEachDefaultResult) {
    std::ifstream in(VELKOR_SOURCE_DIR "/README.md");
    std::map<std::string, Result> documented;
    const std::regex row(R"(^\| (`svc.*`) \| .*\(`0x([0-9A-F]+)`\) \|$)");
    const std::regex name("`(svc\\w+)`");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, row)) continue;
        const std::string names = m[1];
        const Result rc = Result(std::stoul(m[2], nullptr, 16));
        for (std::sregex_iterator n(names.begin(), names.end(), name), end; n != end; ++n) documented[(*n)[1]] = rc;
    }
    std::map<std::string, Result> used;
    for (const nxhost::AddedOperation& op : nxemu::systemCallFaults().operations) {
        used[std::string(op.name)] = op.result;
    }
    EXPECT_EQ(documented, used);
}

}  // namespace
