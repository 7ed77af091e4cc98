// The event poller alone on the simulated console: what it publishes for the main loop, and
// when it asks the overlay to open. Each run is a child process with a console of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <orvo.hpp>
#include <string>

#include "nxhost/console.hpp"
#include "nxhost/faults.hpp"
#include "nxhost/input.hpp"
#include "nxhost/kernel.hpp"
#include "nxhost/program.hpp"
#include "runtime_fixtures.hpp"

namespace {

using namespace rttest;
using nxhost::Console;
using orvo::impl::SharedThreadData;

constexpr u64 Combo = L | Down | RS;
constexpr u64 ZR = HidNpadButton_ZR;

void sleepMs(int ms) { svcSleepThread(s64(ms) * 1'000'000); }

/**
 * In a child: boots a console with @p config, runs the poller on its thread
 * while @p body acts on this one, then ends the poller. The child's status
 * is 0 when @p body returned no failures; they go to stderr.
 */
void expectPollerRun(const nxhost::ConsoleConfig& config,
                     const std::function<std::string(SharedThreadData&)>& body) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto child = [&] {
        nxhost::Kernel::get().reset(nxhost::ClockMode::Virtual);
        nxhost::Kernel::get().attachCurrentThread();
        Console::boot(config);
        __appInit();

        SharedThreadData shData{};
        shData.running = true;
        eventCreate(&shData.comboEvent, false);
        const std::string failures = [&] {
            Thread poller;
            threadCreate(&poller, orvo::impl::backgroundEventPoller, &shData, nullptr, 0x1000, 0x2C, -2);
            threadStart(&poller);
            std::string f = body(shData);
            shData.running = false;
            threadWaitForExit(&poller);
            threadClose(&poller);
            return f;
        }();
        std::fputs(failures.c_str(), stderr);
        std::fflush(stderr);
        std::_Exit(failures.empty() ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST(Poller, NoTouchSampleLeavesTheTouchStateZero) {
    // The touch screen yields no state at all: what the record held before must not stay.
    nxhost::ConsoleConfig config;
    config.faults.push_back(nxhost::FaultRule{"hidGetTouchScreenStates"});
    expectPollerRun(config, [](SharedThreadData& shData) {
        {
            orvo::impl::MutexLock lock(&shData.dataMutex);
            shData.touchState.sampling_number = 77;
            shData.touchState.count = 1;
            shData.touchState.touches[0].x = 5;
            shData.touchState.touches[0].y = 6;
        }
        sleepMs(50);
        orvo::impl::MutexLock lock(&shData.dataMutex);
        const HidTouchScreenState zero{};
        if (std::memcmp(&shData.touchState, &zero, sizeof zero) != 0)
            return "the touch state is not all zero: count " + std::to_string(shData.touchState.count) + ", sampling " +
                   std::to_string(shData.touchState.sampling_number) + "\n";
        return std::string();
    });
}

TEST(Poller, TheComboAsksToOpenWhateverElseIsHeld) {
    struct Case {
        const char* what;
        u64 heldBefore, pressed;
        bool opens;
    };
    const Case cases[] = {
        {"the combo alone", 0, Combo, true},
        {"with another button already held", ZR, Combo, true},
        {"with other buttons pressed with it", 0, Combo | A | ZR, true},
        {"its last button, another with it", L | Down | X, RS | A, true},
        {"not all of it", ZR, L | Down, false},
        {"held, and another button pressed", Combo, A, false},
    };
    expectPollerRun({}, [&cases](SharedThreadData& shData) {
        nxhost::InputDevice& input = Console::get().input();
        std::string failures;
        for (const Case& c : cases) {
            input.press(c.heldBefore);
            sleepMs(50);
            eventClear(&shData.comboEvent);
            input.press(c.pressed);
            sleepMs(50);
            const bool opened = R_SUCCEEDED(eventWait(&shData.comboEvent, 0));
            if (opened != c.opens) failures += std::string(c.what) + (c.opens ? ": no" : ": an") + " open request\n";
            input.release(~0ULL);
            sleepMs(50);
        }
        return failures;
    });
}

}  // namespace
