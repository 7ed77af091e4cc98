// Frame waits on the real clock: the program's threads that are due run before the frame goes on.
#include <gtest/gtest.h>
#include <switch.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "nxhost/heap.hpp"
#include "nxhost/kernel.hpp"

namespace {

using nxhost::ClockMode;
using nxhost::Kernel;

/** Holds a thread off in its own code, as a starved host thread is held, until released. */
class Gate {
public:
    void release() {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_cv.notify_all();
    }
    void pass() {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
};

/** What happened, in order, on either thread. */
class Record {
public:
    void add(const std::string& what) {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(what);
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

/** A thread of the program's that runs its own code up to the gate, then waits for @c wake in a loop. */
struct Worker {
    Gate gate;
    Record record;
    Event wake{};
    Mutex mutex = 0;
    bool lockFirst = false;
    std::atomic<bool> stop{false};  // read after each wake
    Thread thread{};

    static void main(void* arg) {
        auto* w = static_cast<Worker*>(arg);
        w->gate.pass();
        w->record.add("worker ran");
        if (w->lockFirst) {
            mutexLock(&w->mutex);
            w->record.add("worker locked");
            mutexUnlock(&w->mutex);
        }
        while (!w->stop) {
            eventWait(&w->wake, UINT64_MAX);
            w->record.add("worker woke");
        }
    }

    void start(int priority, int cpuid, bool program) {
        eventCreate(&wake, true);
        const nxhost::heap::ProgramThread owner(program);
        ASSERT_EQ(threadCreate(&thread, main, this, nullptr, 0x1000, priority, cpuid), 0u);
        ASSERT_EQ(threadStart(&thread), 0u);
    }

    void end() {
        gate.release();
        stop = true;
        eventFire(&wake);
        threadWaitForExit(&thread);
        threadClose(&thread);
        eventClose(&wake);
    }
};

class FrameWait : public ::testing::Test {
protected:
    void SetUp() override { begin(ClockMode::Real); }
    void TearDown() override { finish(); }

    /** A fresh kernel on @p mode, this thread its main thread, and the frame event. */
    void begin(ClockMode mode) {
        Kernel::get().reset(mode);
        Kernel::get().attachCurrentThread();
        eventCreate(&m_frame, true);
        Kernel::get().makeFrameEvent(m_frame.revent);
    }
    void finish() {
        eventClose(&m_frame);
        Kernel::get().detachCurrentThread();
        Kernel::get().reset(ClockMode::Real);
    }

    /** One frame: its event comes, and this (main) thread waits for it. */
    void frame(Record& record, const std::string& name) {
        eventFire(&m_frame);
        ASSERT_EQ(eventWait(&m_frame, UINT64_MAX), 0u);
        record.add(name);
    }

    Event m_frame{};
};

TEST_F(FrameWait, WaitsForTheProgramsThreadsOfItsCoreAndPriorityOrAbove) {
    // The main thread runs at 0x2C on the default core; lower numbers are higher priorities.
    struct Case {
        const char* what;
        int priority;
        int cpuid;
        bool program;
        bool holds;
    };
    const Case cases[] = {
        {"same core and priority", 0x2C, -2, true, true},
        {"higher priority", 0x2B, -2, true, true},
        {"lower priority", 0x2D, -2, true, false},
        {"another core", 0x2C, 1, true, false},
        {"not the program's thread", 0x2C, -2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        finish();
        begin(ClockMode::Real);
        Worker w;
        // Released only once the frame holds for it, or after the frame went on without it.
        Kernel::get().onFrameHold([&w] { w.gate.release(); });
        w.start(c.priority, c.cpuid, c.program);

        frame(w.record, "frame");
        w.gate.release();
        const std::vector<std::string> held = {"worker ran", "frame"};
        const std::vector<std::string> notHeld = {"frame", "worker ran"};
        w.end();
        const std::vector<std::string> lines = w.record.lines();
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2), c.holds ? held : notHeld);
        EXPECT_EQ(Kernel::get().frameHolds().held, c.holds ? 1u : 0u);
        EXPECT_EQ(Kernel::get().frameHolds().capped, 0u);
    }
}

TEST_F(FrameWait, AThreadWaitingForWhatHasNotComeDoesNotHoldItButOneWhoseEventCameDoes) {
    Worker w;
    w.gate.release();
    w.start(0x2C, -2, true);
    frame(w.record, "frame 1");  // held until the worker is at its wait, if it was not yet
    const u64 heldBefore = Kernel::get().frameHolds().held;
    frame(w.record, "frame 2");
    EXPECT_EQ(Kernel::get().frameHolds().held, heldBefore) << "the worker waits for an event nobody fired";

    // Its event came before the frame: whether it has run by then or the frame holds for it,
    // it wakes before the frame goes on.
    eventFire(&w.wake);
    frame(w.record, "frame 3");
    EXPECT_EQ(w.record.lines(), (std::vector<std::string>{"worker ran", "frame 1", "frame 2", "worker woke", "frame 3"}));
    w.end();
    EXPECT_EQ(Kernel::get().frameHolds().capped, 0u);
}

TEST_F(FrameWait, AThreadWaitingForAMutexTheMainThreadHoldsDoesNotHoldIt) {
    // Held for the worker, the frame would never come: the worker waits for the main thread.
    Worker w;
    w.lockFirst = true;
    w.gate.release();
    mutexLock(&w.mutex);
    w.start(0x2C, -2, true);
    frame(w.record, "frame");
    mutexUnlock(&w.mutex);
    w.end();
    const std::vector<std::string> lines = w.record.lines();
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
              (std::vector<std::string>{"worker ran", "frame", "worker locked"}));
    EXPECT_EQ(Kernel::get().frameHolds().capped, 0u) << "the frame waited for a thread that waited for it";
}

TEST_F(FrameWait, AThreadThatNeverComesToAWaitDoesNotHangTheFrames) {
    Kernel::get().setFrameHoldCap(std::chrono::milliseconds(1));
    Worker w;
    w.start(0x2C, -2, true);
    ::testing::internal::CaptureStderr();
    frame(w.record, "frame 1");
    frame(w.record, "frame 2");
    const std::string err = ::testing::internal::GetCapturedStderr();
    const Handle worker = w.thread.handle;
    w.gate.release();
    w.end();
    EXPECT_EQ(w.record.lines()[0], "frame 1");
    EXPECT_EQ(Kernel::get().frameHolds().held, 2u);
    EXPECT_EQ(Kernel::get().frameHolds().capped, 2u);
    char said[64];
    std::snprintf(said, sizeof said, "thread 0x%X has not come to a wait for 1 ms", worker);
    EXPECT_NE(err.find(said), std::string::npos) << err;
    EXPECT_EQ(err.find("has not come", err.find("has not come") + 1), std::string::npos) << "said once: " << err;
}

TEST_F(FrameWait, OrdinaryWaitsAndTheVirtualClockDoNotHold) {
    // The worker is due throughout: it runs its own code until the frame has gone on.
    for (ClockMode mode : {ClockMode::Real, ClockMode::Virtual}) {
        SCOPED_TRACE(mode == ClockMode::Real ? "real clock, ordinary event" : "virtual clock, frame event");
        finish();
        begin(mode);
        Event ordinary{};
        eventCreate(&ordinary, true);
        Event& e = mode == ClockMode::Real ? ordinary : m_frame;
        Worker w;
        w.start(0x2C, -2, true);
        eventFire(&e);
        ASSERT_EQ(eventWait(&e, UINT64_MAX), 0u);
        w.record.add("waited");
        w.end();
        EXPECT_EQ(w.record.lines()[0], "waited");
        EXPECT_EQ(Kernel::get().frameHolds().held, 0u);
        eventClose(&ordinary);
    }
}

}  // namespace
