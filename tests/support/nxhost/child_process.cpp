/*
 * Runs programs with posix_spawn and collects their output and exit status. The constructor starts
 * the child with stdin from /dev/null and its output in two files; wait() polls until the child
 * has ended and keeps the status, after which kill() does nothing. out() and err() read the files
 * as they are at the time of the call, so they belong after a wait() that returned a status.
 * runTool() joins these steps for a tool that must succeed within a time limit.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "temp_dir.hpp"

extern char** environ;

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// A changed name is first left out of the inherited entries, then added again if it has a value,
// so a variable set here does not appear twice.
std::vector<std::string> environmentWith(const ChildProcess::Environment& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; e++) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (changes.count(name) == 0) env.push_back(entry);
    }
    for (const auto& [name, value] : changes) {
        if (value) env.push_back(name + "=" + *value);
    }
    return env;
}

// The pointers lead into the strings, which have to outlive them unchanged. The null marks the end
// of the array for the spawn call.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& args, const fs::path& cwd, const Environment& env,
                           int passFd) {
    // Output goes to files rather than pipes: nothing can block on a full pipe.
    static std::atomic<unsigned> counter{0};
    // The number keeps children of this process that share a directory from writing to the same
    // files.
    const std::string tag = ".child" + std::to_string(counter++);
    m_out = cwd / (tag + ".stdout");
    m_err = cwd / (tag + ".stderr");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (passFd >= 0) posix_spawn_file_actions_adddup2(&actions, passFd, 3);

    std::vector<std::string> argStrings = args, envStrings = environmentWith(env);
    std::vector<char*> argv = pointers(argStrings), envp = pointers(envStrings);
    const bool searchPath = args[0].find('/') == std::string::npos;
    pid_t pid = -1;
    const int rc = searchPath ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data())
                              : posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc == 0) m_pid = pid;
}

ChildProcess::~ChildProcess() {
    if (m_pid > 0 && !m_status) {
        kill(SIGKILL);
        // Waiting after the kill reaps the child, so that it does not remain a zombie.
        wait(std::chrono::seconds(10));
    }
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    if (m_pid <= 0) return -1;
    // waitpid() gives the status of an ended child only once, so later calls answer from the one
    // kept.
    if (m_status) return m_status;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int wstatus = 0;
        if (waitpid(m_pid, &wstatus, WNOHANG) == m_pid) {
            // An exit code stands as it is; a child ended by SIGKILL (9) gives 128 + 9 = 137.
            m_status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
            return m_status;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void ChildProcess::kill(int signal) {
    // Once the child is reaped its pid may belong to another process, which must not get the
    // signal.
    if (m_pid > 0 && !m_status) ::kill(m_pid, signal);
}

std::string ChildProcess::out() const { return readHostFile(m_out); }
std::string ChildProcess::err() const { return readHostFile(m_err); }

std::optional<std::string> runTool(const std::vector<std::string>& args, const fs::path& cwd,
                                   const ChildProcess::Environment& env, std::chrono::milliseconds timeout) {
    ChildProcess tool(args, cwd, env);
    if (!tool.started()) return std::nullopt;
    std::optional<int> status = tool.wait(timeout);
    if (!status) {
        tool.kill(SIGKILL);
        tool.wait(std::chrono::seconds(5));
        return std::nullopt;
    }
    if (*status != 0) return std::nullopt;
    return tool.out();
}

}  // namespace testsupport
