// The vertical-sync event: auto-clearing, 60 times a second of the platform clock.
#include <gtest/gtest.h>
#include <switch.h>

#include "display_fixture.hpp"
#include "nxhost/kernel.hpp"

namespace {

using displaytest::DisplayTest;
using nxhost::ClockMode;
using nxhost::Kernel;

class VsyncTest : public DisplayTest {
public:
    void SetUp() override {
        Kernel::get().reset(ClockMode::Virtual);
        Kernel::get().attachCurrentThread();
        DisplayTest::SetUp();
    }
    void TearDown() override {
        Kernel::get().detachCurrentThread();
        Kernel::get().reset(ClockMode::Real);
    }
};

TEST_F(VsyncTest, FiresEverySixtiethOfASecond) {
    ASSERT_EQ(openVi(), 0u);
    ASSERT_EQ(viOpenDisplay("Default", &m_display), 0u);
    Event vsync{};
    ASSERT_EQ(viGetDisplayVsyncEvent(&m_display, &vsync), 0u);
    EXPECT_TRUE(vsync.autoclear);

    const u64 start = Kernel::get().nowNs();
    for (u64 frame = 1; frame <= 120; frame++) {
        ASSERT_EQ(eventWait(&vsync, UINT64_MAX), 0u);
        ASSERT_EQ(Kernel::get().nowNs() - start, frame * 1'000'000'000 / 60) << frame;
    }
    // The wait consumed the signal: nothing is pending until the next one.
    EXPECT_EQ(eventWait(&vsync, 0), KERNELRESULT(TimedOut));

    ASSERT_EQ(viCloseDisplay(&m_display), 0u);
    eventClose(&vsync);
    viExit();
}

TEST_F(VsyncTest, StopsWithTheDisplay) {
    ASSERT_EQ(openVi(), 0u);
    ASSERT_EQ(viOpenDisplay("Default", &m_display), 0u);
    Event vsync{};
    ASSERT_EQ(viGetDisplayVsyncEvent(&m_display, &vsync), 0u);
    ASSERT_EQ(eventWait(&vsync, UINT64_MAX), 0u);
    ASSERT_EQ(viCloseDisplay(&m_display), 0u);
    // A time-out, not a signal, ends this wait.
    EXPECT_EQ(eventWait(&vsync, 100'000'000), KERNELRESULT(TimedOut));
    eventClose(&vsync);
}

}  // namespace
