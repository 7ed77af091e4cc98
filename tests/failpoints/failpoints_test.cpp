// The demo's actions, run once with the trace on, then once for every service call it made with
// that call failing (--fail OP@N) and once with it failing from then on (OP@N+). Every run must end
// as the overlay's failure handling says: through the fatal-error screen where something the
// start-up must have fails, else with the overlay going on to the script's end and closing there.
// No run may show a sanitizer report, or change the card beyond the flags of the modules it lists,
// or leave anything outside it.
//
// The runs go side by side (VELKOR_JOBS, else the CPU count). VELKOR_FAILPOINTS=all runs every
// call, as tools/failpoints does; otherwise a fixed sample: every operation, at its first and last
// call and calls spread between.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "card_changes.hpp"
#include "child_process.hpp"
#include "fail_matrix.hpp"
#include "nxhost/console.hpp"
#include "nxhost/faults.hpp"
#include "process.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using failpoints::FailCase;

/** Calls of an operation the sample fails, once and from then on, in CI's runs. */
constexpr size_t SampledCallsPerOperation = 6;

/** What every run checks last, once the overlay has closed: the controllers are the home menu's again. */
constexpr const char* InputBack = "assert input home permitted";

/**
 * The demo script without its assertions and screenshots (under a failure the screen differs),
 * then InputBack; @p lines gets the number of lines, InputBack's being the last.
 */
std::string demoActions(size_t* lines) {
    std::istringstream in(testsupport::readHostFile(fs::path(VELKOR_SOURCE_DIR) / "assets/demo/demo.script"));
    std::string kept;
    *lines = 0;
    static const std::regex checks(R"(^\s*(assert|screenshot)\b.*)", std::regex::icase);
    for (std::string line; std::getline(in, line);) {
        if (!std::regex_match(line, checks)) {
            kept += line + "\n";
            ++*lines;
        }
    }
    ++*lines;
    return kept + InputBack + "\n";
}

std::string lastLines(const std::string& text, size_t n) {
    size_t pos = text.size();
    for (size_t i = 0; i <= n && pos != std::string::npos && pos > 0; i++) pos = text.rfind('\n', pos - 1);
    return pos == std::string::npos ? text : text.substr(pos + 1);
}

/** What every run shares: the program, the script, the card as it is before each run. */
class Matrix {
public:
    Matrix() {
        size_t lines = 0;
        m_script = m_shared.write("demo-actions.script", demoActions(&lines));
        m_inputBackLine = m_script.string() + ":" + std::to_string(lines);
        m_card = fs::path(VELKOR_SOURCE_DIR) / "assets/demo-card";
        m_cardBefore = failpoints::snapshot(m_card);
        m_listed = failpoints::listedModules(m_card);
    }

    const std::set<u64>& listed() const { return m_listed; }

    struct Outcome {
        std::vector<std::string> problems;
        std::string err;
    };

    /**
     * One run on a copy of the demo card with @p extra options, in a directory of its own ("card",
     * "out" and the working directory "cwd"); checked for how it ended, whether the home menu has
     * its input (@p inputBack) and for what it left.
     */
    Outcome run(std::vector<std::string> extra, failpoints::OnFailure expected, bool inputBack = true) const {
        // A run that ends at start-up has no script's end to check the input at: its trace shows
        // that it never took it.
        const bool fatal = expected != failpoints::OnFailure::GoesOn;
        if (fatal) extra.push_back("--trace");
        Outcome o;
        testsupport::TempDir root;
        const fs::path card = root.path() / "card", out = root.mkdir("out"), cwd = root.mkdir("cwd");
        fs::copy(m_card, card, fs::copy_options::recursive);

        std::vector<std::string> args = {VELKOR_PROGRAM, "--headless",  "--script", m_script.string(),
                                         "--sd",         card.string(), "--dir-order", "name",
                                         "--out",        out.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        testsupport::ChildProcess child(args, cwd);
        std::optional<int> status = child.wait(std::chrono::minutes(5));
        if (!status) {
            child.kill(SIGKILL);
            child.wait(std::chrono::seconds(10));
            o.problems.push_back("it did not end within 5 minutes");
        }
        const std::string printed = child.out();
        o.err = child.err();

        if (status) {
            if (fatal) {
                char line[64] = "fatal error: result 0x";
                if (expected == failpoints::OnFailure::Fatal)
                    std::snprintf(line, sizeof line, "fatal error: result 0x%08X", nxhost::InjectedFailure);
                if (*status != nxhost::FatalExitStatus || o.err.find(line) == std::string::npos)
                    o.problems.push_back("status " + std::to_string(*status) + ", not " +
                                         std::to_string(nxhost::FatalExitStatus) + " with \"" + line + "\"");
                if (o.err.find("permitInput=0,") != std::string::npos)
                    o.problems.push_back("it took the controllers' input before it ended");
            } else if (inputBack) {
                if (*status != 0 || printed.find("the program ended with status 0") == std::string::npos ||
                    printed.find("the script stopped at") != std::string::npos) {
                    const bool lost = o.err.find(m_inputBackLine + ": assertion failed") != std::string::npos;
                    o.problems.push_back(lost ? "the home menu's input stays blocked"
                                              : "status " + std::to_string(*status) +
                                                    ", not 0 with the overlay closed at the script's end:\n" +
                                                    printed);
                }
            } else if (printed.find("the program ended with status 0") == std::string::npos ||
                       printed.find("the script stopped at " + m_inputBackLine + "\n") == std::string::npos) {
                // The input system fails from before the hand-back on: only the last check may fail.
                o.problems.push_back("status " + std::to_string(*status) +
                                     ", not the overlay closed and the home menu's input alone not back:\n" +
                                     printed);
            }
        }
        if (std::string report = testsupport::sanitizerReport(o.err); !report.empty())
            o.problems.push_back(report + " reported");
        for (const std::string& change :
             failpoints::strayChanges(m_cardBefore, failpoints::snapshot(card), m_listed))
            o.problems.push_back("on the card: " + change);
        // Beside the card: the empty --out (no screenshots here) and the child's output files.
        static const std::regex childOutput(R"(cwd/\.child[0-9]+\.std(out|err))");
        for (const auto& [path, entry] : failpoints::snapshot(root.path())) {
            if (path == "card" || path.rfind("card/", 0) == 0 || path == "out" || path == "cwd" ||
                std::regex_match(path, childOutput))
                continue;
            o.problems.push_back("outside the card: " + path);
        }
        return o;
    }

private:
    testsupport::TempDir m_shared;
    fs::path m_script, m_card;
    std::string m_inputBackLine;  // "SCRIPT:LINE" of InputBack
    failpoints::TreeSnapshot m_cardBefore;
    std::set<u64> m_listed;
};

void writeFile(const fs::path& file, const std::string& content) {
    std::ofstream(file, std::ios::binary) << content;
}

std::string report(const std::string& what, const Matrix::Outcome& o) {
    std::string text = what + ":\n";
    for (const std::string& p : o.problems) text += "  " + p + "\n";
    return text + "  its stderr ends:\n" + lastLines(o.err, 15);
}

TEST(FailPoints, EveryServiceCallOfTheDemoFailingOnceAndFromThenOn) {
    Matrix matrix;
    ASSERT_FALSE(matrix.listed().empty());

    Matrix::Outcome plain = matrix.run({"--trace"}, failpoints::OnFailure::GoesOn);
    ASSERT_TRUE(plain.problems.empty()) << report("the run without failures", plain);
    std::vector<FailCase> all = failpoints::everyFailCase(failpoints::parseTrace(plain.err));
    ASSERT_FALSE(all.empty());

    const char* which = std::getenv("VELKOR_FAILPOINTS");
    const bool everyCall = which != nullptr && std::string(which) == "all";
    const std::vector<FailCase> cases = everyCall ? all : failpoints::sample(all, SampledCallsPerOperation);
    std::set<std::string> opsAll, opsRun;
    for (const FailCase& c : all) opsAll.insert(c.op);
    for (const FailCase& c : cases) opsRun.insert(c.op);
    ASSERT_EQ(opsRun, opsAll);

    const unsigned jobs = failpoints::parallelRuns();
    std::vector<Matrix::Outcome> outcomes(cases.size());
    const auto start = std::chrono::steady_clock::now();
    failpoints::forEachInParallel(cases.size(), jobs, [&](size_t i) {
        outcomes[i] = matrix.run({"--fail", cases[i].rule()}, cases[i].expected, cases[i].inputBack);
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    size_t failed = 0, fatal = 0, inputLost = 0;
    for (size_t i = 0; i < cases.size(); i++) {
        fatal += cases[i].expected != failpoints::OnFailure::GoesOn;
        inputLost += !cases[i].inputBack;
        if (outcomes[i].problems.empty()) continue;
        // Every case that went wrong is named; the first few in full.
        if (failed++ < 10) {
            ADD_FAILURE() << report("--fail " + cases[i].rule(), outcomes[i]);
        } else {
            ADD_FAILURE() << "--fail " << cases[i].rule() << ": " << outcomes[i].problems.front();
        }
    }
    std::cout << cases.size() << " runs of " << all.size() << " (" << opsAll.size() << " operations, " << fatal
              << " fatal, " << inputLost << " with the input system failing for good before the hand-back), "
              << jobs << " at a time, in " << std::lround(seconds) << " s; " << failed << " went wrong\n";
}

// The card's check itself, on a card made here: what it lets pass and what it catches.
TEST(FailPoints, CardChecksLetOnlyListedModulesFlagsChange) {
    testsupport::TempDir card;
    card.write("atmosphere/contents/0100000000000A11/toolbox.json",
               R"({"tid": "0x0100000000000A11", "name": "Listed", "requires_reboot": false})");
    card.write("atmosphere/contents/0100000000000b0b/toolbox.json",
               R"({"tid": "0100000000000B0B", "name": "Listed too", "requires_reboot": true})");
    card.write("atmosphere/contents/0100000000000b0b/flags/boot2.flag");
    card.write("atmosphere/contents/0100000000000C0C/toolbox.json",
               R"({"tid": "0x0100000000000C0C", "name": "No reboot flag"})");
    card.write("config/orvo/config.ini", "[orvo]\n");
    const std::set<u64> listed = failpoints::listedModules(card.path());
    EXPECT_EQ(listed, (std::set<u64>{0x0100000000000A11, 0x0100000000000B0B}));
    const failpoints::TreeSnapshot before = failpoints::snapshot(card.path());

    struct Case {
        const char* what;
        std::function<void(const fs::path&)> change;
        bool allowed;
    };
    const Case cases[] = {
        {"nothing", [](const fs::path&) {}, true},
        {"a listed module's flags and boot2 flag made",
         [](const fs::path& c) {
             fs::create_directories(c / "atmosphere/contents/0100000000000A11/flags");
             writeFile(c / "atmosphere/contents/0100000000000A11/flags/boot2.flag", "");
         },
         true},
        {"a listed module's boot2 flag removed, in a directory named in other case",
         [](const fs::path& c) { fs::remove(c / "atmosphere/contents/0100000000000b0b/flags/boot2.flag"); }, true},
        {"a listed module's flags directory removed",
         [](const fs::path& c) { fs::remove_all(c / "atmosphere/contents/0100000000000b0b/flags"); }, true},
        {"an unlisted module's flags made",
         [](const fs::path& c) { fs::create_directories(c / "atmosphere/contents/0100000000000C0C/flags"); },
         false},
        {"a boot2 flag with content",
         [](const fs::path& c) {
             writeFile(c / "atmosphere/contents/0100000000000b0b/flags/boot2.flag", "x");
         },
         false},
        {"boot2.flag made a directory",
         [](const fs::path& c) {
             fs::remove(c / "atmosphere/contents/0100000000000b0b/flags/boot2.flag");
             fs::create_directory(c / "atmosphere/contents/0100000000000b0b/flags/boot2.flag");
         },
         false},
        {"another file in a flags directory",
         [](const fs::path& c) {
             writeFile(c / "atmosphere/contents/0100000000000b0b/flags/other.flag", "");
         },
         false},
        {"a module's directory made for its flags",
         [](const fs::path& c) { fs::create_directories(c / "atmosphere/contents/0100000000000D0D/flags"); },
         false},
        {"a manifest changed",
         [](const fs::path& c) {
             writeFile(c / "atmosphere/contents/0100000000000C0C/toolbox.json", "{}");
         },
         false},
        {"the settings removed", [](const fs::path& c) { fs::remove_all(c / "config"); }, false},
    };
    for (const Case& c : cases) {
        testsupport::TempDir copy;
        fs::copy(card.path(), copy.path() / "card", fs::copy_options::recursive);
        c.change(copy.path() / "card");
        const std::vector<std::string> stray =
            failpoints::strayChanges(before, failpoints::snapshot(copy.path() / "card"), listed);
        EXPECT_EQ(stray.empty(), c.allowed) << c.what << ":\n" << testing::PrintToString(stray);
    }
}

}  // namespace
