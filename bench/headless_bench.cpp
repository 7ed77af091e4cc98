// Virtual time that the headless runner sustains, timed as whole subprocess runs (start-up,
// fonts and teardown included): a one-minute session of the scenario overlay, and ten-minute
// sessions of velkor itself with its overlay open and idle on generated cards of 20 and 1,000
// modules. Reports virtual seconds per wall-clock second and virtual frames per wall second.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "module_card.hpp"
#include "temp_dir.hpp"

extern char** environ;

namespace {

/** Runs @p program with @p args, its output into @p out (nowhere if empty); whether it ended with status 0. */
bool run(const std::string& program, const std::vector<std::string>& args, const std::string& out = {}) {
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.empty() ? "/dev/null" : out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/** The frames presented, as the run summary in @p out counts them. */
std::optional<double> framesPresented(const std::string& out) {
    const std::string text = testsupport::readHostFile(out);
    const size_t at = text.find(" frames presented");
    if (at == std::string::npos) return std::nullopt;
    const size_t start = text.rfind(' ', at - 1);
    return std::stod(text.substr(start + 1, at - start - 1));
}

/**
 * Times runs of @p program with @p args, a session of @p sessionSeconds on the virtual clock.
 * Frames per second come from the run summary where @p countFrames, else from the display's 60 Hz.
 */
void session(benchmark::State& state, const std::string& program, const std::vector<std::string>& args,
             double sessionSeconds, bool countFrames, double framesPerSecond) {
    testsupport::TempDir dir;
    const std::string out = (dir.path() / "summary.txt").string();
    double wall = 0, frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!run(program, args, countFrames ? out : std::string())) {
            state.SkipWithError("the run failed");
            return;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        wall += seconds;
        if (countFrames) {
            const std::optional<double> n = framesPresented(out);
            if (!n) {
                state.SkipWithError("the run printed no frame count");
                return;
            }
            frames += *n;
        } else {
            frames += sessionSeconds * framesPerSecond;
        }
    }
    state.counters["virtual_s_per_s"] = sessionSeconds * double(state.iterations()) / wall;
    if (frames > 0) state.counters["fps"] = frames / wall;
}

/* The scenario overlay, a minute. */

constexpr double MinuteSeconds = 60;

std::vector<std::string> scenarioArgs(const testsupport::TempDir& dir, std::vector<std::string> extra) {
    std::vector<std::string> args = {"--script", dir.write("minute.txt", "wait 60 s\n").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

/** Open the whole minute (--skipCombo): 3600 frames drawn and presented. */
void BM_HeadlessMinuteOpen(benchmark::State& state) {
    testsupport::TempDir dir;
    session(state, SCENARIO_OVERLAY, scenarioArgs(dir, {"--skipCombo"}), MinuteSeconds, false, 60);
}
BENCHMARK(BM_HeadlessMinuteOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

/** Closed the whole minute: only the input thread's polls, for comparison. */
void BM_HeadlessMinuteClosed(benchmark::State& state) {
    testsupport::TempDir dir;
    session(state, SCENARIO_OVERLAY, scenarioArgs(dir, {}), MinuteSeconds, false, 0);
}
BENCHMARK(BM_HeadlessMinuteClosed)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

/* velkor itself, ten minutes open and idle on a generated card. */

constexpr double TenMinutes = 600;

void BM_VelkorTenMinutesOpen(benchmark::State& state) {
    testsupport::TempDir dir;
    const testsupport::TempDir card;
    bench::writeModules(card, int(state.range(0)));
    const std::string script = dir.write("ten-minutes.txt", "wait 600 s\n").string();
    session(state, VELKOR_PROGRAM, {"--headless", "--script", script, "--sd", card.path().string(), "--", "--skipCombo"},
            TenMinutes, true, 0);
}
BENCHMARK(BM_VelkorTenMinutesOpen)->Arg(20)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
