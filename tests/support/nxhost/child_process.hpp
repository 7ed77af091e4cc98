#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

/**
 * A program run in the background, stdout and stderr into files in its
 * working directory. Killed when the object goes while it still runs.
 */
class ChildProcess {
public:
    /** Environment changes: NAME -> value, or NAME -> nothing to remove it. */
    using Environment = std::map<std::string, std::optional<std::string>>;

    /**
     * Starts @p args (the program first, looked up in PATH when it has no
     * slash) in @p cwd. @p passFd, when not negative, becomes the child's fd 3.
     */
    ChildProcess(const std::vector<std::string>& args, const std::filesystem::path& cwd, const Environment& env = {},
                 int passFd = -1);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return m_pid > 0; }
    /** The exit status (128 + N for a death by signal N), or nothing when it still runs after @p timeout. */
    std::optional<int> wait(std::chrono::milliseconds timeout);
    void kill(int signal);

    std::string out() const;
    std::string err() const;

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
    std::filesystem::path m_out, m_err;
};

/** Runs a short tool to its end (at most @p timeout; killed after that) and returns its stdout, or nothing on failure.
 */
std::optional<std::string> runTool(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                                   const ChildProcess::Environment& env,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace testsupport
