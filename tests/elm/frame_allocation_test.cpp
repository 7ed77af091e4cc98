// Drawing a frame that changes nothing in the tree must not allocate: every
// allocation of this test program is counted while a frame is drawn, through
// to the buffer's pixels (the renderer records the frame and draws it at its end).
#include <gtest/gtest.h>

#include <orvo.hpp>

#include <atomic>
#include <cstdlib>
#include <new>

#include "elm_fixtures.hpp"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

void* allocate(std::size_t size) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace elmtest {
namespace {

using orvo::elm::CategoryHeader;
using orvo::elm::List;
using orvo::elm::ListItem;
using orvo::elm::OverlayFrame;

class FrameAllocationTest : public ElmTest {
protected:
    /** Allocations made while @p frame draws one frame. */
    long allocationsOfOneFrame(OverlayFrame& frame) {
        testsupport::FrameScope scope;
        g_allocations = 0;
        g_counting = true;
        frame.draw(renderer);
        renderer->flush();
        g_counting = false;
        return g_allocations;
    }
};

TEST_F(FrameAllocationTest, SteadyFramesDoNotAllocate) {
    OverlayFrame frame("Velkor", "Sysmodules");
    auto* list = new List();
    list->addItem(new CategoryHeader("Dynamic", true));
    for (int i = 0; i < 20; i++) {
        const std::string name = i == 3 ? "A background module whose name does not fit" : "Module " + std::to_string(i);
        list->addItem(new ListItem(name, i % 2 ? "On" : "Off"));
    }
    frame.setContent(list);
    allocationsOfOneFrame(frame);  // applies the additions and measures the texts

    // Focused on the truncated item, with the marquee and the glide towards the target running.
    Element* focus = frame.requestFocus(nullptr, FocusDirection::None);
    for (int i = 0; i < 3; i++) focus = frame.requestFocus(focus, FocusDirection::Down);
    focus->setFocused(true);
    // Scroll through once: rows coming into view measure their texts, new glyphs enter the cache.
    list->setFocusedIndex(15);
    for (int i = 0; i < 100; i++) allocationsOfOneFrame(frame);
    ASSERT_GT(list->getOffset(), 800);

    list->setFocusedIndex(2);
    for (int i = 0; i < 150; i++) ASSERT_EQ(allocationsOfOneFrame(frame), 0) << "frame " << i;
    EXPECT_LT(list->getOffset(), 1) << "the list glided back meanwhile";
}

}  // namespace
}  // namespace elmtest
