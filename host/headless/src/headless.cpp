#include "velkorhost/headless.hpp"

#include <orvo.hpp>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "nxhost/console.hpp"
#include "nxhost/heap.hpp"
#include "nxhost/kernel.hpp"
#include "nxhost/process_table.hpp"
#include "nxhost/screenshot.hpp"
#include "velkorhost/card_combo.hpp"
#include "velkorhost/frame_digests.hpp"
#include "velkorhost/frames_presented.hpp"
#include "velkorhost/missing_card.hpp"
#include "velkorhost/script_executor.hpp"
#include "velkorhost/script_parser.hpp"
#include "velkorhost/summary.hpp"

namespace velkorhost {

namespace {

/** One headless run, shared by the program's main thread and the script thread. */
struct HeadlessRun {
    ProgramMain programMain = nullptr;
    const char* name = "";
    bool virtualClock = true;
    bool consoleBinary = false;
    Script script;
    std::unique_ptr<ScriptExecutor> executor;

    std::mutex mutex;
    bool programEnded = false;
    int programStatus = 0;
    std::string stoppedAt;  // "FILE:LINE" of a failed step
};

// runApplication takes a plain function, so the program's entry finds its run here.
HeadlessRun* g_run = nullptr;

int programEntry(int argc, char** argv) {
    const int status = g_run->programMain(argc, argv);
    // Recorded before the exit hook, while this thread still holds the virtual
    // clock, so the script thread sees the end at the same moment every run.
    std::lock_guard lock(g_run->mutex);
    g_run->programEnded = true;
    g_run->programStatus = status;
    return status;
}

RunSummary summaryOf(HeadlessRun& run, std::optional<int> programStatus) {
    RunSummary s;
    s.framesPresented = framesPresented(nxhost::Console::get().display());
    s.virtualNs = nxhost::Kernel::get().nowNs();
    s.virtualClock = run.virtualClock;
    s.screenshots = run.executor->screenshots();
    s.assertionsPassed = run.executor->assertionsPassed();
    s.programStatus = programStatus;
    s.stoppedAt = run.stoppedAt;
    s.running = nxhost::Console::get().processes().running();
    if (nxhost::heap::counted()) s.programHeap = nxhost::heap::programUse();
    s.heapBudget = nxhost::heap::budget();
    s.consoleBinary = run.consoleBinary;
    return s;
}

/**
 * The script is over. If the program has ended, its main thread reports;
 * otherwise (an overlay stays resident) the run ends here, with everything
 * printed so far kept.
 */
void scriptOver(HeadlessRun& run) {
    std::lock_guard lock(run.mutex);
    if (run.programEnded) return;
    std::fputs(formatSummary(run.name, summaryOf(run, std::nullopt)).c_str(), stdout);
    std::fflush(stdout);
    std::fputs(formatPeakResidentMemory(run.name).c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(run.stoppedAt.empty() ? 0 : ScriptFailedStatus);
}

void scriptThread(void* arg) {
    HeadlessRun& run = *static_cast<HeadlessRun*>(arg);
    // The program's threads go first: its input thread takes the sample
    // that everything later is compared with, so input from the first step
    // on counts as pressed rather than as already held.
    svcSleepThread(0);
    for (const ScriptStep& step : run.script.steps) {
        std::optional<std::string> failure = run.executor->run(step);
        if (!failure) continue;
        const std::string where = run.script.file + ":" + std::to_string(step.line);
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", where.c_str(), failure->c_str());
        {
            std::lock_guard lock(run.mutex);
            run.stoppedAt = where;
        }
        break;
    }
    scriptOver(run);
}

/** What the run needs before the program starts; whatever is wrong with it shows now. */
struct Inputs {
    Script script;
    std::optional<nxhost::Image> background;
};

/** The script and the background read, or the exit status of what is wrong with them. */
std::variant<Inputs, int> readInputs(const HostOptions& options, const char* name) {
    if (options.script.empty()) {
        std::fprintf(stderr, "%s: --headless needs --script FILE\n", name);
        return UsageErrorStatus;
    }
    ScriptParse parsed = loadScript(options.script);
    if (!parsed.script) {
        std::fprintf(stderr, "%s\n", parsed.error.c_str());
        return ScriptErrorStatus;
    }
    Inputs inputs{std::move(*parsed.script), std::nullopt};
    if (!options.background.empty()) {
        std::string error;
        inputs.background = nxhost::readPng(options.background, &error);
        if (!inputs.background) {
            std::fprintf(stderr, "%s: --background %s: %s\n", name, options.background.c_str(), error.c_str());
            return UsageErrorStatus;
        }
    }
    return inputs;
}

/** A fresh console on the chosen clock, its frames recorded if asked; false when the record cannot be written. */
bool bootConsole(const HostOptions& options, const char* name, std::optional<FrameDigests>* digests) {
    nxhost::Kernel::get().reset(options.clock);
    nxhost::Console& console = nxhost::Console::boot(options.console);
    if (options.frameDigests.empty()) return true;
    digests->emplace(console.display(), options.frameDigests);
    if ((*digests)->ok()) return true;
    std::fprintf(stderr, "%s: --frame-digests %s: %s\n", name, options.frameDigests.c_str(),
                 (*digests)->error().c_str());
    return false;
}

void prepareRun(HeadlessRun& run, const HostOptions& options, ProgramMain programMain, const char* name,
                Inputs inputs) {
    run.programMain = programMain;
    run.name = name;
    run.virtualClock = options.clock == nxhost::ClockMode::Virtual;
    run.consoleBinary = !options.consoleBinary.empty();
    run.script = std::move(inputs.script);
    nxhost::Console& console = nxhost::Console::get();
    // Nothing runs yet, so the framework's default combo can be read without a race.
    const u64 combo = comboOnCard(console.sd(), orvo::cfg::launchCombo, name);
    run.executor = std::make_unique<ScriptExecutor>(console, options.outDir, std::move(inputs.background), combo,
                                                    name, [&run] {
                                                        std::lock_guard lock(run.mutex);
                                                        return run.programEnded;
                                                    });
    if (run.consoleBinary) run.executor->programHeapIsTheConsoleBinarys();
    g_run = &run;
}

void runProgram(const HostOptions& options) {
    std::vector<std::string> args = options.programArgs;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    nxhost::runApplication(int(args.size()), argv.data(), programEntry);
}

/** After the program and the script: the summary, and the run's exit status. */
int finishRun(HeadlessRun& run) {
    std::optional<int> programStatus;
    {
        std::lock_guard lock(run.mutex);
        programStatus = run.programStatus;
    }
    std::fputs(formatSummary(run.name, summaryOf(run, programStatus)).c_str(), stdout);
    std::fflush(stdout);
    std::fputs(formatPeakResidentMemory(run.name).c_str(), stderr);
    return run.stoppedAt.empty() ? *programStatus : ScriptFailedStatus;
}

}  // namespace

int runHeadless(const HostOptions& options, ProgramMain programMain, const char* name) {
    auto inputs = readInputs(options, name);
    if (const int* status = std::get_if<int>(&inputs)) return *status;
    std::optional<FrameDigests> digests;
    if (!bootConsole(options, name, &digests)) return UsageErrorStatus;
    sayIfNoCard(options, name);
    HeadlessRun run;
    prepareRun(run, options, programMain, name, std::move(std::get<Inputs>(inputs)));

    /* The program on this thread, the script on a second simulated thread. */
    nxhost::Kernel& kernel = nxhost::Kernel::get();
    kernel.attachCurrentThread();
    Thread script{};
    if (R_FAILED(threadCreate(&script, scriptThread, &run, nullptr, 0x10000, 0x2C, -2)) ||
        R_FAILED(threadStart(&script))) {
        std::fprintf(stderr, "%s: cannot start the script thread\n", name);
        return 1;
    }
    runProgram(options);

    /* The program has ended; the rest of the script still runs. */
    kernel.attachCurrentThread();
    threadWaitForExit(&script);
    threadClose(&script);
    const int status = finishRun(run);
    kernel.detachCurrentThread();
    g_run = nullptr;
    return status;
}

}  // namespace velkorhost
