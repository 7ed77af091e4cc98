// Virtual time that the headless runner sustains: a one-minute session of
// the scenario overlay, timed as a whole subprocess run (start-up, fonts and
// teardown included). Reports virtual seconds per wall-clock second and the
// frames per second of virtual time.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

#include "temp_dir.hpp"

extern char** environ;

namespace {

constexpr double SessionSeconds = 60;

/** Runs the overlay under @p script with @p extra options; its output goes nowhere. */
bool runSession(const std::string& script, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {SCENARIO_OVERLAY, "--script", script};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void session(benchmark::State& state, const std::vector<std::string>& extra, double framesPerSecond) {
    testsupport::TempDir dir;
    const std::string script = dir.write("minute.txt", "wait 60 s\n").string();
    double wall = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!runSession(script, extra)) {
            state.SkipWithError("the run failed");
            return;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        wall += seconds;
    }
    const double iterations = double(state.iterations());
    state.counters["virtual_s_per_s"] = SessionSeconds * iterations / wall;
    if (framesPerSecond > 0) state.counters["fps"] = SessionSeconds * framesPerSecond * iterations / wall;
}

/** Open the whole minute (--skipCombo): 3600 frames drawn and presented. */
void BM_HeadlessMinuteOpen(benchmark::State& state) { session(state, {"--skipCombo"}, 60); }
BENCHMARK(BM_HeadlessMinuteOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

/** Closed the whole minute: only the input thread's polls, for comparison. */
void BM_HeadlessMinuteClosed(benchmark::State& state) { session(state, {}, 0); }
BENCHMARK(BM_HeadlessMinuteClosed)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
