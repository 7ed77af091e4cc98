#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

/** How a child process ended and what it printed. */
struct ProcessResult {
    int status = -1;  ///< the exit status; 128 + N for a death by signal N
    std::string out;
    std::string err;
};

/**
 * Runs @p args (the program first) in @p cwd, stdout and stderr captured;
 * a child that takes longer than @p timeoutSeconds is killed. A sanitizer's
 * report on the child's stderr fails the calling test.
 */
ProcessResult runProcess(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                         int timeoutSeconds = 240);

/** The name of the sanitizer whose report @p err, a program's stderr, holds; empty when none. */
std::string sanitizerReport(const std::string& err);

/**
 * Fails the calling test when @p err, what @p program wrote to stderr, holds
 * a sanitizer's report: also a child that ended through _Exit, which skips
 * the sanitizer's own exit status, is caught so.
 */
void expectNoSanitizerReport(const std::string& program, const std::string& err);

/** The lines of @p text (a program's output) that contain @p needle, in order. */
std::vector<std::string> linesWith(const std::string& text, const std::string& needle);

}  // namespace testsupport
