// The virtual clock: one simulated thread at a time, time jumping to the
// earliest deadline, and the same events in the same order on every run.
#include <gtest/gtest.h>
#include <switch.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "nxhost/kernel.hpp"

namespace {

using nxhost::ClockMode;
using nxhost::Kernel;

constexpr u64 Ms = 1'000'000;

/** A log that only one simulated thread at a time appends to. */
struct Log {
    std::vector<std::string> lines;
    void add(const char* who, const std::string& what) {
        lines.push_back(std::to_string(Kernel::get().nowNs() / 1000) + "us " + who + " " + what);
    }
};

struct Scenario {
    Log log;
    Event tick{};
    Event done{};
    Mutex mutex = 0;
    int shared = 0;
};

// Waits on two events with a 20 ms time-out, like the input poller.
void poller(void* arg) {
    auto* s = static_cast<Scenario*>(arg);
    Waiter waiters[2] = {waiterForEvent(&s->tick), waiterForEvent(&s->done)};
    for (;;) {
        s32 idx = -1;
        Result rc = waitObjects(&idx, waiters, 2, 20 * Ms);
        mutexLock(&s->mutex);
        s->shared++;
        mutexUnlock(&s->mutex);
        if (rc == KERNELRESULT(TimedOut)) {
            s->log.add("poller", "timeout");
            continue;
        }
        s->log.add("poller", "event " + std::to_string(idx));
        if (idx == 1) return;
        eventClear(&s->tick);
    }
}

// Fires events between sleeps of odd lengths, holding the mutex across a sleep once.
void firer(void* arg) {
    auto* s = static_cast<Scenario*>(arg);
    const s64 sleeps[] = {7, 13, 1, 45, 20, 3};
    for (s64 ms : sleeps) {
        svcSleepThread(ms * s64(Ms));
        s->log.add("firer", "fire");
        eventFire(&s->tick);
    }
    mutexLock(&s->mutex);
    svcSleepThread(5 * s64(Ms));
    s->log.add("firer", "unlock");
    mutexUnlock(&s->mutex);
    eventFire(&s->done);
}

std::vector<std::string> runScenario() {
    Kernel::get().reset(ClockMode::Virtual);
    Kernel::get().attachCurrentThread();
    Scenario s;
    eventCreate(&s.tick, false);
    eventCreate(&s.done, false);
    Thread a, b;
    threadCreate(&a, poller, &s, nullptr, 0x1000, 0x2C, -2);
    threadCreate(&b, firer, &s, nullptr, 0x1000, 0x2C, -2);
    threadStart(&a);
    threadStart(&b);
    threadWaitForExit(&a);
    threadWaitForExit(&b);
    s.log.add("main", "joined, shared=" + std::to_string(s.shared));
    threadClose(&a);
    threadClose(&b);
    eventClose(&s.tick);
    eventClose(&s.done);
    Kernel::get().detachCurrentThread();
    return s.log.lines;
}

TEST(VirtualClock, TimesAndOrderAreExact) {
    // At 86 ms the poller's time-out and the firer's sleep end together: the
    // thread started first runs first.
    const std::vector<std::string> expected = {
        "7000us firer fire",      "7000us poller event 0",  "20000us firer fire",     "20000us poller event 0",
        "21000us firer fire",     "21000us poller event 0", "41000us poller timeout", "61000us poller timeout",
        "66000us firer fire",     "66000us poller event 0", "86000us poller timeout", "86000us firer fire",
        "86000us poller event 0", "89000us firer fire",     "94000us firer unlock",   "94000us poller event 0",
        "94000us poller event 1", "94000us main joined, shared=10",
    };
    EXPECT_EQ(runScenario(), expected);
}

TEST(VirtualClock, SameTraceOnEveryRunUnderLoad) {
    const std::vector<std::string> first = runScenario();
    std::atomic<bool> stop{false};
    std::vector<std::thread> load;
    for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); i++) {
        load.emplace_back([&] {
            volatile u64 x = 0;
            while (!stop.load(std::memory_order_relaxed)) x = x * 6364136223846793005ull + 1;
        });
    }
    for (int run = 0; run < 10; run++) EXPECT_EQ(runScenario(), first) << "run " << run;
    stop = true;
    for (auto& t : load) t.join();
}

TEST(VirtualClock, PeriodicSignalAtSixtyHertz) {
    Kernel& k = Kernel::get();
    k.reset(ClockMode::Virtual);
    k.attachCurrentThread();
    Event vsync;
    eventCreate(&vsync, true);
    k.addPeriodicSignal(1'000'000'000, 60, vsync.revent);
    std::vector<u64> times;
    for (int i = 0; i < 4; i++) {
        ASSERT_EQ(eventWait(&vsync, UINT64_MAX), 0u);
        times.push_back(k.nowNs());
    }
    EXPECT_EQ(times, (std::vector<u64>{16'666'666, 33'333'333, 50'000'000, 66'666'666}));
    // Sixty periods make exactly one second, with no drift.
    for (int i = 4; i < 60; i++) eventWait(&vsync, UINT64_MAX);
    EXPECT_EQ(k.nowNs(), 1'000'000'000u);
    // A signal nobody consumed stays set: a long sleep leaves one pending wake-up, not many.
    svcSleepThread(100 * s64(Ms));
    ASSERT_EQ(eventWait(&vsync, 0), 0u);
    EXPECT_EQ(eventWait(&vsync, 0), KERNELRESULT(TimedOut));
    eventClose(&vsync);
    k.detachCurrentThread();
}

TEST(VirtualClock, SleepAndTimeoutAdvanceTimeOnly) {
    Kernel& k = Kernel::get();
    k.reset(ClockMode::Virtual);
    k.attachCurrentThread();
    Event e;
    eventCreate(&e, false);
    const u64 before = k.nowNs();
    EXPECT_EQ(eventWait(&e, 20 * Ms), KERNELRESULT(TimedOut));
    EXPECT_EQ(k.nowNs() - before, 20 * Ms);
    svcSleepThread(s64(Ms) / 2);
    EXPECT_EQ(k.nowNs() - before, 20 * Ms + Ms / 2);
    // Ticks follow the same clock.
    EXPECT_EQ(armTicksToNs(armGetSystemTick()), k.nowNs());
    eventClose(&e);
    k.detachCurrentThread();
}

TEST(VirtualClockDeathTest, WaitingForeverWithNothingPendingIsReported) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Kernel& k = Kernel::get();
            k.reset(ClockMode::Virtual);
            k.attachCurrentThread();
            Event e;
            eventCreate(&e, false);
            eventWait(&e, UINT64_MAX);
        },
        "every simulated thread waits");
}

}  // namespace
