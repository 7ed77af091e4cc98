// Events, waits, mutexes and threads, on both clocks.
#include <gtest/gtest.h>
#include <switch.h>

#include <chrono>
#include <vector>

#include "nxhost/kernel.hpp"

namespace {

using nxhost::ClockMode;
using nxhost::Kernel;

// Checks the simulated kernel through the system library's calls and, where those do not show
// enough, through Kernel directly. Tests on the KernelObjects fixture run once per clock; those on
// stacks and on wall-clock time pick their own. Kernel is one shared object, so each test starts
// by resetting it. Time-outs are in nanoseconds, hence this factor for milliseconds.
constexpr u64 Ms = 1'000'000;

class KernelObjects : public ::testing::TestWithParam<ClockMode> {
protected:
    // The reset comes before the attach, so that the test thread joins the fresh kernel and not
    // the state an earlier test left.
    void SetUp() override {
        Kernel::get().reset(GetParam());
        Kernel::get().attachCurrentThread();
    }
    void TearDown() override { Kernel::get().detachCurrentThread(); }
};

TEST_P(KernelObjects, EventSignalClearAndAutoclear) {
    Event manual, automatic;
    eventCreate(&manual, false);
    eventCreate(&automatic, true);

    // A time-out of 0 polls: the wait returns at once, so each check here reads the event's state
    // without blocking.
    EXPECT_EQ(eventWait(&manual, 0), KERNELRESULT(TimedOut));
    eventFire(&manual);
    EXPECT_EQ(eventWait(&manual, 0), 0u);
    EXPECT_EQ(eventWait(&manual, 0), 0u) << "a manual event stays signalled";
    eventClear(&manual);
    EXPECT_EQ(eventWait(&manual, 0), KERNELRESULT(TimedOut));

    eventFire(&automatic);
    EXPECT_EQ(eventWait(&automatic, 0), 0u);
    EXPECT_EQ(eventWait(&automatic, 0), KERNELRESULT(TimedOut)) << "the wait consumed it";

    eventClose(&manual);
    eventClose(&automatic);
    EXPECT_EQ(eventWait(&manual, 0), KERNELRESULT(InvalidHandle));
}

// The console kernel's own wait, as the console binary makes it: the system library clears an
// auto-clearing event itself afterwards, so the wait must leave it signalled for that reset.
TEST_P(KernelObjects, KernelWaitLeavesAutoclearEventsToTheirReset) {
    Kernel& kernel = Kernel::get();
    const Handle vsync = kernel.createEvent(true);
    kernel.signal(vsync);
    // The same false goes to each wait below, so this flag does not decide the outcome: only the
    // last argument separates the wait that leaves the signal from the one that consumes it.
    const bool clear = false;
    s32 index = -1;
    EXPECT_EQ(kernel.wait(&vsync, &clear, 1, 0, &index, true), 0u);
    EXPECT_TRUE(kernel.isSignalled(vsync)) << "the kernel's wait consumed what the program resets";
    kernel.clear(vsync);
    EXPECT_EQ(kernel.wait(&vsync, &clear, 1, 0, &index, true), KERNELRESULT(TimedOut));
    kernel.signal(vsync);
    EXPECT_EQ(kernel.wait(&vsync, &clear, 1, 0, &index), 0u);
    EXPECT_FALSE(kernel.isSignalled(vsync)) << "the stand-in's own wait consumes it";
    kernel.close(vsync);
}

TEST_P(KernelObjects, WaitObjectsReportsIndexAndTimeout) {
    Event home, power;
    eventCreate(&home, false);
    eventCreate(&power, false);
    Waiter w[2] = {waiterForEvent(&home), waiterForEvent(&power)};
    s32 idx = 0;
    EXPECT_EQ(waitObjects(&idx, w, 2, 2 * Ms), 0xEA01u);
    eventFire(&power);
    EXPECT_EQ(waitObjects(&idx, w, 2, 2 * Ms), 0u);
    EXPECT_EQ(idx, 1);
    // The power event is manual and still signalled from before, so both waiters are ready in the
    // next wait.
    eventFire(&home);
    EXPECT_EQ(waitObjects(&idx, w, 2, 2 * Ms), 0u);
    EXPECT_EQ(idx, 0) << "the lowest signalled index wins";
    eventClose(&home);
    eventClose(&power);
}

TEST_P(KernelObjects, WaitObjectsRefusesMoreThanTheKernelTakes) {
    // The kernel waits on at most 64 handles and answers any other count with OutOfRange (0xEE01).
    Event e;
    eventCreate(&e, false);
    // Signalled, so that the wait on 64 succeeds at once and the refusals can only come from the
    // count. One event may fill all the slots.
    eventFire(&e);
    std::vector<Waiter> w(65, waiterForEvent(&e));
    s32 idx = -1;
    EXPECT_EQ(waitObjects(&idx, w.data(), 64, 0), 0u);
    EXPECT_EQ(waitObjects(&idx, w.data(), 65, 0), 0xEE01u);
    EXPECT_EQ(waitObjects(&idx, w.data(), -1, 0), 0xEE01u);
    eventClose(&e);
}

// Shared by the test and its worker. The order list is written only with the mutex held, and the
// test reads it after the worker has exited.
struct Handoff {
    Event go{};
    Mutex mutex = 0;
    std::vector<int> order;
};

void worker(void* arg) {
    auto* h = static_cast<Handoff*>(arg);
    eventWait(&h->go, UINT64_MAX);
    mutexLock(&h->mutex);
    h->order.push_back(2);
    mutexUnlock(&h->mutex);
}

TEST_P(KernelObjects, ThreadsEventsAndMutexHandOff) {
    Handoff h;
    eventCreate(&h.go, false);
    Thread t;
    ASSERT_EQ(threadCreate(&t, worker, &h, nullptr, 0x1000, 0x2C, -2), 0u);
    ASSERT_EQ(threadStart(&t), 0u);

    // Taken before the event fires, so the worker cannot add its 2 first: it gets the mutex only
    // after 1 has been added, even if the sleep below ends before it has reached the lock.
    mutexLock(&h.mutex);
    eventFire(&h.go);
    svcSleepThread(5 * s64(Ms));  // the worker now waits for the mutex
    h.order.push_back(1);
    mutexUnlock(&h.mutex);

    ASSERT_EQ(threadWaitForExit(&t), 0u);
    EXPECT_EQ(h.order, (std::vector<int>{1, 2}));

    // Read before threadClose, since a finished thread stays listed until it is closed. The
    // attached test thread is not in the list.
    auto infos = Kernel::get().threads();
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].stackSize, 0x1000u);
    EXPECT_EQ(infos[0].priority, 0x2C);
    EXPECT_EQ(infos[0].cpuid, -2);
    EXPECT_FALSE(infos[0].stackProvided);
    EXPECT_TRUE(infos[0].finished);
    EXPECT_EQ(threadClose(&t), 0u);
    eventClose(&h.go);
}

TEST_P(KernelObjects, ClosingAnEventWakesItsWaiter) {
    struct Ctx {
        Event e{};
        Result rc = 0;
    } ctx;
    eventCreate(&ctx.e, false);
    Thread t;
    threadCreate(
        &t, [](void* arg) {
            auto* c = static_cast<Ctx*>(arg);
            c->rc = eventWait(&c->e, UINT64_MAX);
        },
        &ctx, nullptr, 0x1000, 0x2C, -2);
    threadStart(&t);
    // Gives the thread time to enter its endless wait. If the close did not end that wait, the
    // join below would never return.
    svcSleepThread(2 * s64(Ms));
    Kernel::get().close(ctx.e.revent);
    threadWaitForExit(&t);
    threadClose(&t);
    EXPECT_EQ(ctx.rc, KERNELRESULT(InvalidHandle));
}

// Names each run by its clock instead of an index, as in
// BothClocks/KernelObjects.ThreadsEventsAndMutexHandOff/Virtual.
INSTANTIATE_TEST_SUITE_P(BothClocks, KernelObjects, ::testing::Values(ClockMode::Real, ClockMode::Virtual),
                         [](const auto& paramInfo) { return paramInfo.param == ClockMode::Real ? "Real" : "Virtual"; });

/** Takes @p bytes of stack below the thread's entry, then makes a system call there. */
template <size_t bytes>
void goDeep(void*) {
    char frame[bytes];
    asm volatile("" : : "r"(frame) : "memory");  // the frame stays as large as declared
    // Depth is measured at system calls, so this one has to be made while the frame is still on
    // the stack.
    svcSleepThread(0);
}

TEST(ThreadStacks, DepthAtSystemCallsIsMeasuredAndRemembered) {
    Kernel::get().reset(ClockMode::Virtual);
    Kernel::get().attachCurrentThread();
    Thread t;
    ASSERT_EQ(threadCreate(&t, goDeep<2048>, nullptr, nullptr, 0x1000 * nxhost::SanitizerStackFactor, 0x2C, -2), 0u);
    threadStart(&t);
    threadWaitForExit(&t);
    EXPECT_GE(Kernel::get().threads().at(0).stackUsed, 2048u);
    threadClose(&t);

    // A closed thread's figures stay for inspection, until the next reset.
    ASSERT_TRUE(Kernel::get().threads().empty());
    ASSERT_EQ(Kernel::get().closedThreads().size(), 1u);
    const size_t used = Kernel::get().closedThreads()[0].stackUsed;
    EXPECT_GE(used, 2048u);
    // With a factor of 1 this admits 2048 to 3071 bytes: the frame itself and less than 1024 for
    // the calls around it.
    EXPECT_LT(used, 2048u * nxhost::SanitizerStackFactor + 1024);
    Kernel::get().detachCurrentThread();
    Kernel::get().reset(ClockMode::Virtual);
    EXPECT_TRUE(Kernel::get().closedThreads().empty());
}

// As a program started again and again: the threads' records that stay are the latest ones.
TEST(ThreadStacks, OnlyTheLatestClosedThreadsAreRemembered) {
    Kernel::get().reset(ClockMode::Virtual);
    Kernel::get().attachCurrentThread();
    std::vector<Handle> handles;
    for (size_t i = 0; i < Kernel::MaxClosedThreads + 3; i++) {
        Thread t;
        ASSERT_EQ(threadCreate(&t, goDeep<16>, nullptr, nullptr, 0x1000 * nxhost::SanitizerStackFactor, 0x2C, -2), 0u);
        threadStart(&t);
        threadWaitForExit(&t);
        handles.push_back(t.handle);
        threadClose(&t);
    }
    const std::vector<nxhost::ThreadInfo> closed = Kernel::get().closedThreads();
    ASSERT_EQ(closed.size(), Kernel::MaxClosedThreads);
    // Three more threads were closed than are kept, so the records at indexes 0, 1 and 2 are gone
    // and the list, oldest first, starts with index 3.
    EXPECT_EQ(closed.front().handle, handles[3]);
    EXPECT_EQ(closed.back().handle, handles.back());
    Kernel::get().detachCurrentThread();
    Kernel::get().reset(ClockMode::Virtual);
}

TEST(ThreadStacks, GoingDeeperThanTheStackEndsTheProcess) {
    // What would overflow the console's stack ends the host process too, naming the thread and the call;
    // the same depth with the system library's share to spare is fine.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto run = [](void (*entry)(void*)) {
        Kernel::get().reset(ClockMode::Virtual);
        Kernel::get().attachCurrentThread();
        Thread t;
        threadCreate(&t, entry, nullptr, nullptr, 0x1000, 0x2C, -2);
        threadStart(&t);
        threadWaitForExit(&t);
        threadClose(&t);
        Kernel::get().detachCurrentThread();
    };
    // The frame alone is at least as large as the 4096-byte stack. The death happens in a child
    // process, so this one goes on to the run below, where 1024 bytes fit.
    EXPECT_DEATH(run(goDeep<0x1000 * nxhost::SanitizerStackFactor>),
                 "thread 0x1 is [0-9]+ bytes deep in its stack at svcSleepThread: .* overflows its 4096-byte stack");
    run(goDeep<1024>);
}

TEST(RealClock, TimedWaitTakesWallClockTime) {
    Kernel::get().reset(ClockMode::Real);
    Event e;
    eventCreate(&e, false);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(eventWait(&e, 10 * Ms), KERNELRESULT(TimedOut));
    // Only a lower bound is checked, because a busy host may wake the thread well after the
    // time-out.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(10));
    eventClose(&e);
}

}  // namespace
