/*
 * Programs under test run through ChildProcess, and their status and output are gathered into a
 * ProcessResult. A start failure returns early with status -1 and a message in err. A run that
 * started, timed out or not, has its stderr searched by sanitizerReport. The search is separate
 * from the run, so stderr obtained in another way can be checked too.
 */
#include "process.hpp"

#include <signal.h>

#include <chrono>
#include <sstream>

#include <gtest/gtest.h>

#include "child_process.hpp"

namespace testsupport {

namespace fs = std::filesystem;

ProcessResult runProcess(const std::vector<std::string>& args, const fs::path& cwd, int timeoutSeconds) {
    ProcessResult result;
    ChildProcess child(args, cwd);
    if (!child.started()) {
        result.err = "cannot start " + args[0];
        return result;
    }
    std::optional<int> status = child.wait(std::chrono::seconds(timeoutSeconds));
    // After the kill a second, bounded wait collects the status; if that also gives none, the
    // result keeps -1.
    if (!status) {
        child.kill(SIGKILL);
        status = child.wait(std::chrono::seconds(10));
        ADD_FAILURE() << args[0] << " took longer than " << timeoutSeconds << " s and was killed";
    }
    result.status = status.value_or(-1);
    result.out = child.out();
    result.err = child.err();
    expectNoSanitizerReport(args[0], result.err);
    return result;
}

std::string sanitizerReport(const std::string& err) {
    for (const char* report : {"ThreadSanitizer", "AddressSanitizer", "LeakSanitizer", "runtime error:"}) {
        // The order of the list decides, not the order in the text: with both LeakSanitizer and
        // AddressSanitizer present, the answer is AddressSanitizer.
        if (err.find(report) != std::string::npos) return report;
    }
    return {};
}

void expectNoSanitizerReport(const std::string& program, const std::string& err) {
    EXPECT_EQ(sanitizerReport(err), "") << program << " reported:\n" << err;
}

std::vector<std::string> linesWith(const std::string& text, const std::string& needle) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.find(needle) != std::string::npos) lines.push_back(line);
    }
    return lines;
}

}  // namespace testsupport
