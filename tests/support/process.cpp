/*
 * A child process is started with posix_spawn, its output sent to two files in the working
 * directory, and then polled until it ends or its time is up. The files are read only after the
 * child has been reaped, when its own writing is over. A failed start returns early with status -1
 * and a message in err.
 */
#include "process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace testsupport {

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& args, const fs::path& cwd, int timeoutSeconds) {
    ProcessResult result;
    // Output goes to files rather than pipes: nothing can block on a full pipe.
    const fs::path outFile = cwd / ".stdout", errFile = cwd / ".stderr";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    // Reading from /dev/null gives the child end of file at once, so it cannot wait for terminal
    // input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    // argv needs writable, null-terminated strings, so the arguments are copied; owned must stay
    // unchanged while the pointers into it are in use.
    std::vector<std::string> owned = args;
    std::vector<char*> argv;
    for (std::string& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself and does not report through errno.
    if (rc != 0) {
        result.err = "cannot start " + args[0];
        return result;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int wstatus = 0;
    for (;;) {
        // With WNOHANG waitpid returns 0 while the child still runs, which leads on to the
        // deadline check and the short sleep.
        const pid_t done = waitpid(pid, &wstatus, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // This wait blocks: it reaps the killed child and fills wstatus, which the status
            // below is computed from.
            waitpid(pid, &wstatus, 0);
            ADD_FAILURE() << args[0] << " took longer than " << timeoutSeconds << " s and was killed";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Exit code 3 gives 3; death by SIGKILL, signal 9, gives 128 + 9 = 137.
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    result.out = readFile(outFile);
    result.err = readFile(errFile);

    // A sanitizer's report in the child fails the test, also when the child
    // ended through _Exit, which skips the sanitizer's own exit status.
    for (const char* report : {"ThreadSanitizer", "AddressSanitizer", "LeakSanitizer", "runtime error:"}) {
        EXPECT_EQ(result.err.find(report), std::string::npos) << args[0] << " reported:\n" << result.err;
    }
    return result;
}

}  // namespace testsupport
