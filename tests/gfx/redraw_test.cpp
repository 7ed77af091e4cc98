// Frames recorded and drawn again only where they changed: every presented buffer, padding
// included, must be the one that drawing each call as it comes gives; and the frames that cannot be
// drawn in part are drawn whole.
#include <gtest/gtest.h>

#include <orvo.hpp>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "nxhost/console.hpp"
#include "nxhost/display.hpp"
#include "nxhost/faults.hpp"
#include "nxhost/trace.hpp"
#include "orvo_env.hpp"

namespace {

using orvo::Color;
using orvo::gfx::Redraw;
using orvo::gfx::Renderer;

/** One frame's drawing, frame number @p t. */
using Frame = std::function<void(Renderer& r, int t)>;

struct Presented {
    std::vector<u8> bytes;
    Redraw how;
};

/**
 * Frames 0 to @p frames - 1 presented, damage tracking on or off; both buffers cleared first, and
 * their histories forgotten, so that runs start alike.
 */
std::vector<Presented> present(int frames, const Frame& frame, bool tracking) {
    Renderer& r = testsupport::renderer();
    r.setDamageTracking(!tracking);
    r.setDamageTracking(tracking);
    for (int i = 0; i < 2; i++) {
        r.startFrame();
        r.getCurrentFramebuffer();  // the buffer's address taken: whatever it held is forgotten
        r.clearScreen();
        r.endFrame();
    }
    std::vector<Presented> out;
    for (int t = 0; t < frames; t++) {
        r.startFrame();
        frame(r, t);
        r.endFrame();
        out.push_back({*nxhost::Console::get().display().lastFrame()->pixels, r.lastRedraw().how});
    }
    r.setDamageTracking(true);
    return out;
}

/** The frames with damage tracking, checked against the same frames drawn as the calls come. */
std::vector<Redraw> expectSameAsDrawnDirectly(int frames, const Frame& frame) {
    const std::vector<Presented> tracked = present(frames, frame, true);
    const std::vector<Presented> direct = present(frames, frame, false);
    std::vector<Redraw> how;
    for (int t = 0; t < frames; t++) {
        EXPECT_TRUE(tracked[size_t(t)].bytes == direct[size_t(t)].bytes) << "frame " << t;
        how.push_back(tracked[size_t(t)].how);
    }
    return how;
}

int count(const std::vector<Redraw>& how, Redraw kind) { return int(std::count(how.begin(), how.end(), kind)); }

class RedrawTest : public ::testing::Test {
protected:
    void SetUp() override { Renderer::setOpacity(1.0F); }
    void TearDown() override {
        Renderer::setOpacity(1.0F);
        testsupport::renderer().setDamageTracking(true);
    }
};

// Everything the renderer draws, moving, changing colour, text, clip and count from frame to frame,
// with translucent colours overlapping where the damage of one change meets another's.
TEST_F(RedrawTest, FramesDrawnWhereTheyChangedAreTheFramesDrawnWhole) {
    const Frame frame = [](Renderer& r, int t) {
        r.fillScreen(Color(0x0, 0x0, 0x0, 0xD));
        r.drawRect(447, 0, 1, 720, Color(0xF222));
        r.drawString("Title, the same every frame", false, 20, 50, 30, Color(0xFFFF));
        r.drawRect(30, 100 + t % 7, 200, 40, Color(0x8, 0x2, 0xF, 0x7));    // translucent, moving
        r.drawRect(60 + t % 5, 110, 120, 60, Color(0xF, 0xF, 0x0, 0x5));    // over it, moving otherwise
        r.drawRect(35, 190, 363, 70, Color(0xF000));                        // opaque
        r.enableScissoring(40, 200, 150 + t % 3, 50);
        r.drawString("A long name that scrolls inside its clip", false, 60 - t, 245, 23, Color(0xFFFF));
        r.disableScissoring();
        r.drawString(t % 20 < 10 ? "On | x" : "Off | x", false, 300, 245, 20, Color(0xFDF0));
        if (t % 3 == 0) r.drawRect(100, 400, 50, 50, Color(0x0, 0xF, 0x0, 0x9));  // there every third frame
        r.drawCircle(200 + t % 4, 500, 2 + t % 9, true, Color(0xF, 0x8, 0x0, 0xA));
        for (int i = 0; i < 8; i++) {
            r.setPixel(300 + i, 600 + (t + i) % 3, Color(0xF0F0));
            r.setPixelBlendDst(300 + i, 610, Color(0xF, 0x0, 0xF, u8((t + i) % 16)));
        }
        r.drawString("two\nlines", false, 20, 650 + t % 2, 23, Color(0xF, 0xF, 0xF, 0x9));
        // A number that changes under a translucent veil covering all of it: the veil is no opaque paint.
        r.drawString(std::to_string(t).c_str(), false, 120, 350, 30, Color(0xFFFF));
        r.drawRect(100, 300, 200, 100, Color(0x0, 0x0, 0xF, 0x6));
    };
    const std::vector<Redraw> how = expectSameAsDrawnDirectly(40, frame);
    EXPECT_EQ(how[0], Redraw::Full) << "no history yet";
    EXPECT_EQ(how[1], Redraw::Full) << "the other buffer has none either";
    EXPECT_EQ(count(how, Redraw::Partial), 38) << "every later frame is drawn in part";
}

TEST_F(RedrawTest, WhatMakesAFrameDrawnWhole) {
    // Four frames, two on each buffer: the last two change as the case says.
    struct Case {
        const char* what;
        std::function<void(Renderer&, bool changed)> draw;
        Redraw expected;
    };
    auto steady = [](Renderer& r) {
        r.drawRect(10, 10, 100, 100, Color(0xF00F));
        r.drawString("steady", false, 20, 200, 23, Color(0xFFFF));
    };
    const Case cases[] = {
        {"nothing changes",
         [&](Renderer& r, bool) {
             r.fillScreen(Color(0xD000));
             steady(r);
         },
         Redraw::Partial},
        {"the fill changes (a fade)",
         [&](Renderer& r, bool changed) {
             r.fillScreen(changed ? Color(0xA000) : Color(0xD000));
             steady(r);
         },
         Redraw::Full},
        {"the frame does not begin with a fill",
         [&](Renderer& r, bool changed) {
             if (!changed) r.fillScreen(Color(0xD000));
             steady(r);
         },
         Redraw::Full},
        {"a fill after other drawing, which it overwrites",
         [&](Renderer& r, bool changed) {
             if (changed) r.drawRect(0, 0, 448, 720, Color(0xF0F0));
             r.fillScreen(Color(0xD000));
             steady(r);
         },
         Redraw::Partial},
        {"most of the buffer damaged",
         [&](Renderer& r, bool changed) {
             r.fillScreen(Color(0xD000));
             r.drawRect(0, 0, 448, 500, changed ? Color(0x3, 0x3, 0x3, 0x8) : Color(0x3, 0x3, 0x4, 0x8));
         },
         Redraw::Full},
        {"damage in more pieces than are kept apart",
         [&](Renderer& r, bool changed) {
             r.fillScreen(Color(0xD000));
             for (s32 i = 0; i < 20; i++) r.drawRect(10 + 20 * i, 10, 5, 5, Color(u8(changed ? i : 0), 0, 0, 0xF));
         },
         Redraw::Full},
        {"more operations than a record holds",
         [&](Renderer& r, bool changed) {
             r.fillScreen(Color(0xD000));
             for (s32 i = 0; i < (changed ? 1100 : 10); i++) r.setPixel(i % 448, i / 448, Color(0xFFFF));
         },
         Redraw::Direct},
        {"the buffer's address taken mid-frame",
         [&](Renderer& r, bool changed) {
             r.fillScreen(Color(0xD000));
             if (changed) r.getCurrentFramebuffer();
             steady(r);
         },
         Redraw::Direct},
    };
    for (const Case& c : cases) {
        const std::vector<Redraw> how =
            expectSameAsDrawnDirectly(6, [&](Renderer& r, int t) { c.draw(r, t == 2 || t == 3); });
        EXPECT_EQ(how[2], c.expected) << c.what;
        // Back to the steady frame: that buffer's next one differs as much, or has no history.
        EXPECT_EQ(how[4], c.expected == Redraw::Partial ? Redraw::Partial : Redraw::Full) << c.what;
    }
}

/** Every frame offered, found again by comparing whole lists. */
class EveryFrame final : public orvo::gfx::FrameStore {
public:
    const void* find(const orvo::gfx::DrawList& list, size_t size) override {
        EXPECT_EQ(list.ops.front().params.kind, orvo::gfx::DrawOp::Kind::Fill) << "asked for a frame that may not be kept";
        for (const Kept& k : m_kept) {
            if (k.bytes.size() == size && same(k.list, list)) {
                found++;
                return k.bytes.data();
            }
        }
        return nullptr;
    }
    void keep(const orvo::gfx::DrawList& list, const void* bytes, size_t size) override {
        EXPECT_EQ(list.ops.front().params.kind, orvo::gfx::DrawOp::Kind::Fill) << "offered a frame that may not be kept";
        m_kept.push_back({list, std::vector<u8>(static_cast<const u8*>(bytes), static_cast<const u8*>(bytes) + size)});
    }
    int found = 0;

private:
    struct Kept {
        orvo::gfx::DrawList list;
        std::vector<u8> bytes;
    };
    static bool same(const orvo::gfx::DrawList& a, const orvo::gfx::DrawList& b) {
        if (a.ops.size() != b.ops.size()) return false;
        for (size_t i = 0; i < a.ops.size(); i++) {
            if (!orvo::gfx::sameOp(a, a.ops[i], b, b.ops[i])) return false;
        }
        return true;
    }
    std::vector<Kept> m_kept;
};

// A fade in, a row that moves its highlight, a fade out, and a frame without its fill: twice over.
// Taken from the store or drawn, every frame is the one drawn as the calls come; and the second time
// everything that would be drawn whole, or much of it, comes from the store.
TEST_F(RedrawTest, FramesTakenFromAStoreAreTheFramesDrawn) {
    constexpr int Round = 20;
    const Frame frame = [](Renderer& r, int t) {
        const int step = t % Round;
        Renderer::setOpacity(step < 5 ? 0.2F * float(step + 1) : step >= 14 ? 0.2F * float(Round - 1 - step) : 1.0F);
        if (step != 12) r.fillScreen(Renderer::a(Color(0x1, 0x1, 0x2, 0xD)));
        r.drawString("Title", false, 20, 50, 30, Renderer::a(Color(0xFFFF)));
        for (int row = 0; row < 4; row++) r.drawString("A row", false, 30, 130 + 60 * row, 23, Renderer::a(Color(0xFFFF)));
        // The highlight: a little of the buffer while it pulses, much of it when it moves.
        const int focus = step / 3 % 4;
        r.drawRect(10, 100 + 60 * focus, 420, 60, Renderer::a(Color(0x0, 0x4, 0x8, 0x9)));
        r.drawRect(10, 96 + 60 * focus, 420, 4, Renderer::a(Color(0x0, 0xF, u8(step % 2 * 8), 0xF)));
    };
    Renderer& r = testsupport::renderer();
    EveryFrame store;
    r.setFrameStore(&store);
    const std::vector<Presented> tracked = present(2 * Round, frame, true);
    const int foundFirst = store.found;
    const std::vector<Presented> again = present(2 * Round, frame, true);
    r.setFrameStore(nullptr);
    const std::vector<Presented> direct = present(2 * Round, frame, false);
    int whole = 0;
    for (size_t t = 0; t < direct.size(); t++) {
        EXPECT_TRUE(tracked[t].bytes == direct[t].bytes) << "frame " << t;
        EXPECT_TRUE(again[t].bytes == direct[t].bytes) << "frame " << t << ", again";
        if (t >= Round && tracked[t].how == Redraw::Full && t % Round != 12 && t % Round != 13) whole++;
    }
    EXPECT_GE(foundFirst, whole) << "the second round's frames drawn whole were found";
    EXPECT_GT(store.found, foundFirst) << "and so were all of them when the frames came again";
}

TEST_F(RedrawTest, ADrawStringMeasuresAtOnceWhileItsDrawingWaits) {
    Renderer& r = testsupport::renderer();
    const char* text = "Measured \xEE\x83\xA0 at once\nand twice";
    std::vector<std::pair<u32, u32>> sizes;
    for (bool tracking : {false, true, true, true}) {
        r.setDamageTracking(tracking);
        testsupport::FrameScope frame;
        r.fillScreen(Color(0xF000));
        sizes.push_back(r.drawString(text, false, 30, 100, 23, Color(0xFFFF)));
        sizes.push_back(r.drawString(text, false, 30, 100, 23, Color(0xFFFF), 60));
        sizes.push_back(r.drawString(text, false, 30, 100, 23, Color(0)));
    }
    for (size_t i = 3; i < sizes.size(); i++) EXPECT_EQ(sizes[i], sizes[i % 3]) << i;
    EXPECT_NE(sizes[0], sizes[1]) << "the limit stops the walk";
    EXPECT_EQ(sizes[0], sizes[2]);
}

TEST_F(RedrawTest, ReadingTheBufferMidFrameSeesWhatWasDrawnSoFar) {
    Renderer& r = testsupport::renderer();
    testsupport::FrameScope frame;
    r.fillScreen(Color(0xD000));
    r.drawRect(10, 10, 5, 5, Color(0xF00F));
    EXPECT_EQ(testsupport::pixelAt(12, 12).rgba, 0xF00F);
    EXPECT_EQ(testsupport::pixelAt(20, 20).rgba, 0xD000);
    // From then on the frame is drawn as the calls come.
    r.drawRect(20, 20, 5, 5, Color(0xF0F0));
    EXPECT_EQ(testsupport::pixelAt(22, 22).rgba, 0xF0F0);
}

TEST_F(RedrawTest, SwitchingMidFrameDrawsWhatWasRecorded) {
    Renderer& r = testsupport::renderer();
    {
        testsupport::FrameScope frame;
        r.fillScreen(Color(0xD000));
        r.drawRect(10, 10, 5, 5, Color(0xF00F));
        r.setReferencePath(true);
        r.drawRect(12, 12, 5, 5, Color(0x0, 0xF, 0x0, 0x8));
        r.setReferencePath(false);
        EXPECT_EQ(testsupport::pixelAt(11, 11).rgba, 0xF00F);
        EXPECT_EQ(testsupport::pixelAt(13, 13).rgba, Color(0x7, 0x8, 0x0, 0xF).rgba);
        EXPECT_EQ(testsupport::pixelAt(16, 16).rgba, Color(0x0, 0x8, 0x0, 0xF).rgba);
    }
    EXPECT_EQ(r.lastRedraw().how, Redraw::Direct);
}

// A buffer the display could not hand out: the frame draws nothing, and measures all the same.
/** Without a buffer the frame is neither drawn nor queued, and the next frame is presented as usual. */
TEST_F(RedrawTest, NoBufferNoDrawing) {
    Renderer& r = testsupport::renderer();
    nxhost::Display& display = nxhost::Console::get().display();
    const u32 width = r.drawString("width", false, 0, 0, 23, Color(0)).first;
    for (bool tracking : {true, false}) {
        r.setDamageTracking(tracking);
        r.startFrame();
        r.endFrame();
        const u64 serial = display.lastFrame()->serial;
        nxhost::Console::get().faults().add(nxhost::FaultRule{"framebufferBegin", "", 1, false, nxhost::InjectedFailure});
        nxhost::Trace& trace = nxhost::Console::get().trace();
        trace.clear();
        trace.setCapture(true);
        r.startFrame();
        EXPECT_EQ(r.getCurrentFramebuffer(), nullptr);
        r.fillScreen(Color(0xD000));
        r.drawRect(0, 0, 448, 720, Color(0xF00F));
        r.drawCircle(100, 100, 10, true, Color(0xF00F));
        r.setPixel(1, 1, Color(0xFFFF));
        r.setPixelBlendDst(1, 1, Color(0xFFFF));
        EXPECT_EQ(r.drawString("width", false, 0, 0, 23, Color(0xFFFF)).first, width);
        r.endFrame();
        nxhost::Console::get().faults().clear();
        trace.setCapture(false);
        const std::vector<std::string> ops = trace.ops();
        EXPECT_EQ(std::count(ops.begin(), ops.end(), "framebufferEnd"), 0) << "a frame without a buffer was queued";
        EXPECT_EQ(display.lastFrame()->serial, serial);
        r.startFrame();
        r.fillScreen(Color(0xF00F));
        r.endFrame();
        EXPECT_EQ(display.lastFrame()->serial, serial + 1);
    }
}

}  // namespace
