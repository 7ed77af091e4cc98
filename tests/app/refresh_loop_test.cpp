// The state refresh as the runtime drives it: every 20th frame shown, counted from the program's
// start; the time the overlay is hidden shows no frames and so does not count.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <orvo.hpp>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "nxhost/input.hpp"

namespace {

constexpr u64 Dynamic = 0x0100000000C0FFEE;
constexpr u64 Combo = HidNpadButton_L | HidNpadButton_Down | HidNpadButton_StickR;

/* What each frame shown had as the module's value, and in which opening; main thread only. */
struct Shown {
    int opening;
    std::string value;
};
std::vector<Shown> g_shown;
int g_openings = 0;

/** The main screen, noting its module's value at every frame; X ends the program. */
class NotingMain : public GuiMain {
public:
    void update() override {
        GuiMain::update();
        g_shown.push_back({g_openings, modules().front().listItem->getValue()});
    }
    bool handleInput(u64 keysDown, u64, const HidTouchState&, HidAnalogStickState, HidAnalogStickState) override {
        if (keysDown & HidNpadButton_X) orvo::Overlay::get()->close();
        return false;
    }
};

class NotingOverlay : public orvo::Overlay {
public:
    void initServices() override { pmshellInitialize(); }
    void exitServices() override { pmshellExit(); }
    void onShow() override { g_openings++; }
    std::unique_ptr<orvo::Gui> loadInitialGui() override { return std::make_unique<NotingMain>(); }
};

void sleepMs(int ms) { svcSleepThread(s64(ms) * 1'000'000); }

void tap(u64 keys) {
    nxhost::InputDevice& input = nxhost::Console::get().input();
    input.press(keys);
    sleepMs(60);
    input.release(keys);
    sleepMs(60);
}

/** The user: opens, hides, starts the module by other means while hidden, opens again, ends. */
void user(void*) {
    sleepMs(50);
    tap(Combo);
    sleepMs(330);
    tap(Combo);
    sleepMs(300);
    nxhost::Console::get().processes().start(Dynamic);
    tap(Combo);
    sleepMs(600);
    tap(HidNpadButton_X);
}

TEST(RefreshLoop, HiddenTimeDoesNotCountTowardsTheNextRefresh) {
    // The refresh counter lives as long as the program: a child has a fresh one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto child = [] {
        apptest::Card card;
        card.module("0100000000C0FFEE", apptest::manifest("0x0100000000C0FFEE", "Dynamic", false).c_str())
            .file("atmosphere/contents/0100000000C0FFEE/exefs.nsp");
        nxhost::Kernel::get().reset(nxhost::ClockMode::Virtual);
        nxhost::Kernel::get().attachCurrentThread();
        nxhost::Console::boot(card.config());
        __appInit();

        Thread driver;
        threadCreate(&driver, user, nullptr, nullptr, 0x10000, 0x3B, -2);
        threadStart(&driver);
        char name[] = "velkor";
        char* argv[] = {name, nullptr};
        orvo::loop<NotingOverlay, orvo::impl::LaunchFlags::None>(1, argv);
        threadWaitForExit(&driver);
        threadClose(&driver);
        __appExit();

        std::string failures;
        size_t reopened = 0;
        while (reopened < g_shown.size() && g_shown[reopened].opening < 2) reopened++;
        size_t refreshed = reopened;
        while (refreshed < g_shown.size() && g_shown[refreshed].value.rfind("On", 0) != 0) refreshed++;
        if (reopened == g_shown.size() || refreshed == g_shown.size()) {
            failures = "no frame of the second opening shows the module running";
        } else if (reopened % 20 == 0) {
            failures = "the second opening began on a refresh frame: the test's timing must change";
        } else if (refreshed % 20 != 0 || refreshed - reopened >= 20) {
            failures = "frame " + std::to_string(refreshed) + " refreshed; the second opening began at frame " +
                       std::to_string(reopened) + ", so the refresh belongs at frame " +
                       std::to_string((reopened / 20 + 1) * 20);
        }
        std::fprintf(stderr, "%s\n", failures.c_str());
        std::fflush(stderr);
        std::_Exit(failures.empty() ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
