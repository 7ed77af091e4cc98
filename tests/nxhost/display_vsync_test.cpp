// The vertical-sync event: auto-clearing, 60 times a second of the platform clock.
#include <gtest/gtest.h>
#include <switch.h>

#include <future>

#include "display_fixture.hpp"
#include "nxhost/heap.hpp"
#include "nxhost/kernel.hpp"

namespace {

using displaytest::DisplayTest;
using nxhost::ClockMode;
using nxhost::Kernel;

/** The display on a fresh kernel with the given clock, this thread its main thread. */
template <ClockMode mode>
class OnClock : public DisplayTest {
public:
    void SetUp() override {
        Kernel::get().reset(mode);
        Kernel::get().attachCurrentThread();
        DisplayTest::SetUp();
    }
    void TearDown() override {
        Kernel::get().detachCurrentThread();
        Kernel::get().reset(ClockMode::Real);
    }
};
using VsyncTest = OnClock<ClockMode::Virtual>;
using RealVsyncTest = OnClock<ClockMode::Real>;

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

TEST_F(RealVsyncTest, IsAFrameWait) {
    // A thread of the program's still in its own code when the vertical sync comes holds the wait
    // (here only for the millisecond the test allows; the kernel's tests show the rest).
    Kernel::get().setFrameHoldCap(std::chrono::milliseconds(1));
    std::promise<void> go;
    std::future<void> gone = go.get_future();
    Thread busy{};
    {
        const nxhost::heap::ProgramThread program;
        ASSERT_EQ(threadCreate(
                      &busy, [](void* f) { static_cast<std::future<void>*>(f)->wait(); }, &gone, nullptr, 0x1000,
                      0x2C, -2),
                  0u);
    }
    ASSERT_EQ(threadStart(&busy), 0u);
    ASSERT_EQ(openVi(), 0u);
    ASSERT_EQ(viOpenDisplay("Default", &m_display), 0u);
    Event vsync{};
    ASSERT_EQ(viGetDisplayVsyncEvent(&m_display, &vsync), 0u);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(eventWait(&vsync, UINT64_MAX), 0u);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Kernel::get().frameHolds().held, 1u);

    go.set_value();
    threadWaitForExit(&busy);
    threadClose(&busy);
    ASSERT_EQ(viCloseDisplay(&m_display), 0u);
    eventClose(&vsync);
    viExit();
}

}  // namespace
