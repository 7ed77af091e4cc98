#include "process.hpp"

#include <signal.h>

#include <chrono>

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
    if (!status) {
        child.kill(SIGKILL);
        status = child.wait(std::chrono::seconds(10));
        ADD_FAILURE() << args[0] << " took longer than " << timeoutSeconds << " s and was killed";
    }
    result.status = status.value_or(-1);
    result.out = child.out();
    result.err = child.err();

    // A sanitizer's report in the child fails the test, also when the child
    // ended through _Exit, which skips the sanitizer's own exit status.
    for (const char* report : {"ThreadSanitizer", "AddressSanitizer", "LeakSanitizer", "runtime error:"}) {
        EXPECT_EQ(result.err.find(report), std::string::npos) << args[0] << " reported:\n" << result.err;
    }
    return result;
}

}  // namespace testsupport
