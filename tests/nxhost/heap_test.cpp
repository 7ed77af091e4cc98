// The program's heap: what its threads allocate outside the stand-in's code, each block counted
// once wherever it is freed; and its budget, past which an allocation ends the process.
#include <gtest/gtest.h>
#include <malloc.h>
#include <switch.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "display_fixture.hpp"
#include "nxhost/console.hpp"
#include "nxhost/heap.hpp"
#include "nxhost/kernel.hpp"

namespace {

namespace heap = nxhost::heap;

// Tests compare two readings of this rather than absolute values, since the count need not start
// at zero.
u64 held() { return heap::programUse().bytes; }
u64 heldByTheRest() { return heap::standInUse().bytes; }

/** Keeps the compiler from leaving out an allocation that nothing reads. */
void* used(void* block) {
    // The empty assembly takes the pointer as input and declares memory clobbered, so the compiler
    // must assume the block is used here and cannot remove the allocation together with its
    // release.
    asm volatile("" : : "g"(block) : "memory");
    return block;
}

struct Kind {
    const char* name;
    std::function<void*()> allocate;
    // Must be the counterpart of allocate: a block from new may not go to free, nor an aligned one
    // to the plain delete.
    std::function<void(void*)> release;
    bool throughNew;  // the rest of the process is counted through new alone
};

// Each asks for 1,000 bytes, and counts so: not at what the host's allocator gave besides, which
// depends on what else it holds.
const Kind kinds[] = {
    {"new", [] { return used(::operator new(1000)); }, [](void* p) { ::operator delete(p); }, true},
    {"new[]", [] { return used(::operator new[](1000)); }, [](void* p) { ::operator delete[](p, 1000); }, true},
    {"aligned new", [] { return used(::operator new(1000, std::align_val_t(64))); },
     [](void* p) { ::operator delete(p, std::align_val_t(64)); }, true},
    {"malloc", [] { return used(std::malloc(1000)); }, [](void* p) { std::free(p); }, false},
    {"calloc", [] { return used(std::calloc(10, 100)); }, [](void* p) { std::free(p); }, false},
    {"realloc", [] { return used(std::realloc(used(std::malloc(10)), 1000)); }, [](void* p) { std::free(p); },
     false},
};

class ProgramHeap : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no test compares counts that
        // nobody keeps.
        if (!heap::counted()) GTEST_SKIP() << "this build does not count the heap";
    }
};

TEST_F(ProgramHeap, CountsWhatTheProgramsThreadsAllocateOutsideTheStandIn) {
    struct Context {
        const char* name;
        bool programThread;
        bool standInCode;
        bool counts;
    } contexts[] = {
        {"the program", true, false, true},
        {"the stand-in on the program's thread", true, true, false},
        {"another thread", false, false, false},
    };
    for (const Context& c : contexts) {
        for (const Kind& kind : kinds) {
            const heap::ProgramThread program(c.programThread);
            std::optional<heap::StandInCode> standIn;
            if (c.standInCode) standIn.emplace();
            const u64 before = held();
            const u64 restBefore = heldByTheRest();
            void* block = kind.allocate();
            ASSERT_NE(block, nullptr);
            const u64 counted = held() - before;
            EXPECT_EQ(counted, c.counts ? 1000u : 0u) << kind.name << " by " << c.name;
            EXPECT_EQ(heldByTheRest() - restBefore, !c.counts && kind.throughNew ? 1000u : 0u)
                << kind.name << " by " << c.name << ", as the rest of the process";
            kind.release(block);
            EXPECT_EQ(held(), before) << kind.name << " by " << c.name;
            EXPECT_EQ(heldByTheRest(), restBefore) << kind.name << " by " << c.name << ", as the rest of the process";
        }
    }
}

TEST_F(ProgramHeap, MallocsBlocksCountAtTheSizeAskedWhateverTheHostGave) {
    const heap::ProgramThread program;
    for (size_t size : {size_t(1), size_t(13), size_t(1000), size_t(4097)}) {
        const u64 before = held();
        void* block = used(std::malloc(size));
        EXPECT_EQ(held() - before, size);
        block = used(std::realloc(block, size + 3));
        EXPECT_EQ(held() - before, size + 3);
        std::free(block);
        EXPECT_EQ(held(), before);
    }
}

TEST_F(ProgramHeap, ABlockCountsOnceWhereverItIsFreed) {
    for (const Kind& kind : kinds) {
        const u64 before = held();
        void* block = nullptr;
        {
            // The mark ends with this scope, before the release, so the block's owner has to be
            // known from the block and not from the thread that frees it.
            const heap::ProgramThread program;
            block = kind.allocate();
        }
        EXPECT_GT(held(), before) << kind.name;
        kind.release(block);  // off the program's thread: it was the program's all the same
        EXPECT_EQ(held(), before) << kind.name;

        // The stand-in's block, freed by the program, takes nothing off the program's count.
        {
            const heap::ProgramThread program;
            {
                // Ends before the release while the outer mark stays, so the program itself frees
                // a block it was never charged for.
                const heap::StandInCode standIn;
                block = kind.allocate();
            }
            kind.release(block);
        }
        EXPECT_EQ(held(), before) << kind.name;
    }

    // Nor does a block that the C library allocated for itself.
    const heap::ProgramThread program;
    // The allocation happens inside strdup but the free is a direct call from here; a free that
    // subtracted without checking the owner would leave the count below this reading.
    const u64 before = held();
    char* copy = strdup("allocated inside the C library");
    ASSERT_NE(copy, nullptr);
    std::free(used(copy));
    EXPECT_EQ(held(), before);
}

TEST_F(ProgramHeap, ThePeakIsTheMostHeldAtOnce) {
    const heap::ProgramThread program;
    const heap::Use before = heap::programUse();
    // The gap up to the old peak plus 64 KiB guarantees a new peak. With 10,000 bytes held and a
    // peak of 50,000, big is 40,000 + 65,536 = 105,536, and the count reaches 115,536.
    const size_t big = size_t(before.peakBytes - before.bytes) + 64 * 1024;  // past any earlier peak
    void* block = used(::operator new(big));
    ::operator delete(block);
    // Allocated after the big block is gone, so the current count rises by 1,024 while the peak
    // stays where the big block put it. A peak that summed allocations would be 1,024 too high.
    block = used(::operator new(1024));
    const heap::Use after = heap::programUse();
    EXPECT_EQ(after.bytes, before.bytes + 1024);
    EXPECT_EQ(after.peakBytes, before.bytes + big);
    ::operator delete(block);
}

// Filled in by the new thread and read by the test only after threadWaitForExit, so it needs no
// lock.
struct ThreadReport {
    bool programThread = false;
    u64 counted = 0;
};

void allocatingThread(void* arg) {
    auto* report = static_cast<ThreadReport*>(arg);
    report->programThread = heap::onProgramThread();
    // Both readings are taken on the new thread, around its own allocation, so what threadCreate
    // allocated earlier stays out of the difference.
    const u64 before = held();
    void* block = used(::operator new(1000));
    report->counted = held() - before;
    ::operator delete(block);
}

TEST_F(ProgramHeap, ThreadsTheProgramStartsAreTheProgramsToo) {
    nxhost::Kernel::get().reset(nxhost::ClockMode::Real);
    // The kernel is reset first, then the calling thread is attached to it, before any thread call
    // is made; the detach at the end pairs with this.
    nxhost::Kernel::get().attachCurrentThread();
    for (bool byTheProgram : {true, false}) {
        // Marks the creating thread only. The new thread sets no mark itself, so what it reports
        // can only come from how it was started.
        const heap::ProgramThread program(byTheProgram);
        ThreadReport report;
        Thread thread{};
        ASSERT_EQ(threadCreate(&thread, allocatingThread, &report, nullptr, 0x4000, 0x2C, -2), 0u);
        ASSERT_EQ(threadStart(&thread), 0u);
        ASSERT_EQ(threadWaitForExit(&thread), 0u);
        ASSERT_EQ(threadClose(&thread), 0u);
        EXPECT_EQ(report.programThread, byTheProgram);
        EXPECT_EQ(report.counted, byTheProgram ? 1000u : 0u) << "started by the program: " << byTheProgram;
    }
    nxhost::Kernel::get().detachCurrentThread();
}

// The stand-in's calls allocate for themselves: kernel objects, and a copy of every frame presented.
class ProgramHeapInCalls : public displaytest::DisplayTest {
protected:
    void SetUp() override {
        if (!heap::counted()) GTEST_SKIP() << "this build does not count the heap";
        DisplayTest::SetUp();
    }
};

TEST_F(ProgramHeapInCalls, TheStandInsCallsAreNotTheProgramsHeap) {
    // Opened before the mark and the first reading, so that only the event and the frame fall
    // between the two readings.
    openFramebuffer();
    const heap::ProgramThread program;
    const u64 before = held();

    Event event;
    ASSERT_EQ(eventCreate(&event, false), 0u);
    void* buffer = framebufferBegin(&m_fb, nullptr);
    ASSERT_NE(buffer, nullptr);
    std::memset(buffer, 0x5A, 448 * 2);
    framebufferEnd(&m_fb);
    // Shows that a frame really was presented; without it the unchanged count could simply mean
    // that nothing had been allocated.
    ASSERT_TRUE(display().lastFrame());
    EXPECT_EQ(held(), before);

    eventClose(&event);
}

/* The budget. Each case that may end the process runs in a child of its own, which starts with
   nothing held by the program. */

class HeapBudget : public ProgramHeap {
protected:
    void SetUp() override {
        ProgramHeap::SetUp();
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }

    /** A console whose budget is @p bytes, and the program holding @p held of it through new. */
    static void bootHolding(u64 bytes, size_t held) {
        nxhost::ConsoleConfig config;
        config.heapLimit = bytes;
        nxhost::Console::boot(config);
        const heap::ProgramThread program;
        used(::operator new(held - size_t(heap::programUse().bytes)));
    }
};

// Whether or not the build counts the heap.
TEST(HeapBudgetFigure, TheConsolesConfigurationSetsIt) {
    EXPECT_EQ(nxhost::ConsoleConfig{}.heapLimit, 4u * 1024 * 1024);
    for (u64 bytes : {u64(512) * 1024, u64(1), heap::DefaultBudget}) {
        nxhost::ConsoleConfig config;
        config.heapLimit = bytes;
        nxhost::Console::boot(config);
        EXPECT_EQ(heap::budget(), bytes);
    }
}

TEST(HeapBudgetFigure, AsMessagesWriteIt) {
    const std::pair<u64, const char*> cases[] = {
        {4u << 20, "4 MiB"},  {512u << 10, "512 KiB"}, {1536u << 10, "1536 KiB"},
        {1, "1 byte"},        {999, "999 bytes"},       {1'500'000, "1,500,000 bytes"},
        {UINT64_MAX, "18,446,744,073,709,551,615 bytes"},
    };
    for (const auto& [bytes, text] : cases) {
        char out[heap::SizeTextCapacity];
        heap::formatSize(bytes, out);
        EXPECT_STREQ(out, text) << bytes;
    }
}

TEST_F(HeapBudget, WhatFitsExactlyIsAllocated) {
    auto child = [] {
        bootHolding(64 * 1024, 32 * 1024);
        const heap::ProgramThread program;
        used(::operator new(32 * 1024));
        const bool full = heap::programUse().bytes == 64 * 1024 && heap::programUse().peakBytes == 64 * 1024;
        std::_Exit(full ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// Every way the program allocates ends it past the budget, as the console ends the overlay: nothrow
// new and malloc too, which return null on the console once its heap is spent.
struct Overrun {
    const char* name;
    std::function<void()> allocate;  // asks for 32 KiB and one byte
    const char* peak = "32,768";
};

constexpr size_t Asked = 32 * 1024 + 1;

const Overrun overruns[] = {
    {"new", [] { used(::operator new(Asked)); }},
    {"new[]", [] { used(::operator new[](Asked)); }},
    {"aligned new", [] { used(::operator new(Asked, std::align_val_t(64))); }},
    {"nothrow new", [] { used(::operator new(Asked, std::nothrow)); }},
    {"nothrow new[]", [] { used(::operator new[](Asked, std::nothrow)); }},
    {"aligned nothrow new", [] { used(::operator new(Asked, std::align_val_t(64), std::nothrow)); }},
    {"malloc", [] { used(std::malloc(Asked)); }},
    {"calloc", [] { used(std::calloc(1, Asked)); }},
    {"realloc of nothing", [] { used(std::realloc(nullptr, Asked)); }},
    // The block it grows counts no more once it is given back: only the new size is asked, and the
    // peak held the block too.
    {"realloc", [] { used(std::realloc(used(std::malloc(100)), Asked)); }, "32,868"},
};

TEST_F(HeapBudget, AnAllocationPastItEndsTheProgramWithOneLine) {
    for (const Overrun& overrun : overruns) {
        auto child = [&] {
            bootHolding(64 * 1024, 32 * 1024);
            const heap::ProgramThread program;
            overrun.allocate();
            std::_Exit(0);
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(nxhost::FatalExitStatus),
                    "^fatal error: heap budget of 64 KiB exceeded: 32,769 bytes asked with 32,768 held \\(peak " +
                        std::string(overrun.peak) + "\\)\n$")
            << overrun.name;
    }
}

TEST_F(HeapBudget, TheStandInsAllocationsAndOtherThreadsDoNotCount) {
    auto child = [] {
        auto aMiB = [] {
            ::operator delete(used(::operator new(1024 * 1024)));
            std::free(used(std::malloc(1024 * 1024)));
        };
        bootHolding(4 * 1024, 1024);
        aMiB();  // not the program's thread
        const heap::ProgramThread program;
        {
            const heap::StandInCode standIn;
            aMiB();
        }
        // The stand-in's calls on the program's thread allocate for themselves.
        Event event;
        if (eventCreate(&event, false) != 0) std::_Exit(2);
        eventClose(&event);
        std::_Exit(heap::programUse().bytes == 1024 ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST_F(HeapBudget, TheProgramsThreadsTogetherDoNotPassIt) {
    // Eight threads of the program at once, twice the budget between them. A budget of 999,999
    // bytes: neither what is held nor the peak may reach a seventh digit.
    auto child = [] {
        bootHolding(999'999, 1);
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; t++) {
            threads.emplace_back([&ready] {
                // All at once: each waits for the others before it allocates.
                ready++;
                while (ready.load() < 8) {
                }
                const heap::ProgramThread program;
                for (int i = 0; i < 250; i++) used(::operator new(1000));
            });
        }
        for (std::thread& thread : threads) thread.join();
        std::_Exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(nxhost::FatalExitStatus),
                "^fatal error: heap budget of 999,999 bytes exceeded: 1,000 bytes asked with [0-9]{3},[0-9]{3} held "
                "\\(peak [0-9]{3},[0-9]{3}\\)\n$");
}

}  // namespace
