// The same script gives the same bytes on every run, also on a loaded machine;
// and a run on the real-time clock, for ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <thread>

#include "scenario_harness.hpp"

namespace {

namespace fs = std::filesystem;

using scenario::ScenarioRun;
using scenario::scriptPath;

/** Every file a run wrote, by name, and what it printed with its own directory taken out. */
struct RunOutput {
    int status = -1;
    std::map<std::string, std::string> files;
    std::string out;
};

RunOutput runOnce() {
    ScenarioRun run;
    auto r = run.run(scriptPath("determinism.txt"));
    RunOutput o;
    o.status = r.status;
    for (const auto& entry : fs::directory_iterator(run.out())) {
        o.files[entry.path().filename().string()] = testsupport::readHostFile(entry.path());
    }
    o.out = r.out;
    for (size_t at; (at = o.out.find(run.dir().string())) != std::string::npos;) {
        o.out.replace(at, run.dir().string().size(), "DIR");
    }
    return o;
}

// Under a sanitizer each screenshot takes seconds; the ci build makes all ten
// runs, a sanitizer build three, which still shows its reports for the loaded,
// parallel runs.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int Runs = 3;
#else
constexpr int Runs = 10;
#endif

/** Keeps every core busy while it lives. */
class Load {
public:
    Load() {
        const unsigned n = std::max(2u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < n; i++) {
            m_threads.emplace_back([this] {
                volatile u64 x = 0;
                while (!m_stop.load(std::memory_order_relaxed)) x = x + 1;
            });
        }
    }
    ~Load() {
        m_stop = true;
        for (auto& t : m_threads) t.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

TEST(Determinism, RepeatedRunsGiveIdenticalScreenshotsAlsoUnderLoad) {
    const RunOutput reference = runOnce();
    ASSERT_EQ(reference.status, 0) << reference.out;
    ASSERT_EQ(reference.files.size(), 6u);  // three screenshots, each framebuffer and screen

    // The others while busy threads hold every core, three runs at a time.
    Load load;
    std::vector<RunOutput> runs;
    while (int(runs.size()) < Runs - 1) {
        std::vector<std::future<RunOutput>> futures;
        for (int i = 0; i < 3 && int(runs.size() + futures.size()) < Runs - 1; i++) {
            futures.push_back(std::async(std::launch::async, runOnce));
        }
        for (auto& f : futures) runs.push_back(f.get());
    }
    for (size_t i = 0; i < runs.size(); i++) {
        EXPECT_EQ(runs[i].status, 0) << "run " << i + 2;
        EXPECT_EQ(runs[i].out, reference.out) << "run " << i + 2;
        ASSERT_EQ(runs[i].files.size(), reference.files.size()) << "run " << i + 2;
        for (const auto& [name, bytes] : reference.files) {
            EXPECT_TRUE(runs[i].files[name] == bytes) << name << " differs in run " << i + 2;
        }
    }
}

TEST(RealClock, ScenarioRunsOnTheRealTimeClock) {
    ScenarioRun run;
    auto r = run.run(scriptPath("real_clock.txt"), {"--skipCombo", "--clock", "real"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("on the real clock"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(run.out() / "real.png"));
    EXPECT_TRUE(fs::exists(run.out() / "real.screen.png"));
}

}  // namespace
