// Windows and framebuffers: buffer sizes, alternation and presenting.
#include <gtest/gtest.h>
#include <switch.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "display_fixture.hpp"
#include "nxhost/faults.hpp"

namespace {

using displaytest::DisplayTest;

TEST_F(DisplayTest, FramebufferHasTheBlockLinearSizes) {
    openFramebuffer();
    EXPECT_TRUE(m_fb.has_init);
    EXPECT_EQ(m_fb.num_fbs, 2u);
    EXPECT_EQ(m_fb.stride, 896u);
    EXPECT_EQ(m_fb.width_aligned, 448u);
    EXPECT_EQ(m_fb.height_aligned, 768u);
    EXPECT_EQ(m_fb.fb_size, 688128u);
    EXPECT_EQ(m_window.width, 448u);
    EXPECT_EQ(m_window.height, 720u);
}

// A pixel of this format takes 2 bytes. Rows round up to 64 bytes and heights to 128 lines, so
// 33x129 gives 66 bytes, rounded to 128, and 256 lines: 128 * 256 = 32768 bytes.
TEST(BufferLayout, RoundsRowsToGobsAndHeightToBlocks) {
    struct Case {
        u32 w, h, stride, heightAligned, size;
    } cases[] = {
        {448, 720, 896, 768, 688128},
        {32, 128, 64, 128, 8192},   // exactly one block
        {33, 129, 128, 256, 32768},  // one pixel over in each direction
        {1, 1, 64, 128, 8192},
    };
    for (const Case& c : cases) {
        std::optional<nxhost::BufferLayout> l = nxhost::Display::layoutFor(c.w, c.h, PIXEL_FORMAT_RGBA_4444);
        ASSERT_TRUE(l) << c.w << "x" << c.h;
        EXPECT_EQ(l->stride, c.stride) << c.w << "x" << c.h;
        EXPECT_EQ(l->heightAligned, c.heightAligned) << c.w << "x" << c.h;
        EXPECT_EQ(l->size, c.size) << c.w << "x" << c.h;
    }
    // A zero width and a format other than RGBA_4444 yield an empty optional, not a layout of size
    // zero.
    EXPECT_FALSE(nxhost::Display::layoutFor(0, 720, PIXEL_FORMAT_RGBA_4444));
    EXPECT_FALSE(nxhost::Display::layoutFor(448, 720, PIXEL_FORMAT_RGBA_8888));
}

TEST_F(DisplayTest, RejectsFramebuffersItCannotShow) {
    openLayer();
    ASSERT_EQ(nwindowCreateFromLayer(&m_window, &m_layer), 0u);
    const u32 formats[] = {PIXEL_FORMAT_RGBA_8888, PIXEL_FORMAT_RGB_565, PIXEL_FORMAT_RGBA_5551, 0, 99};
    // The remaining arguments are valid, so the format alone causes the refusal. The streamed
    // value tells which one got through.
    for (u32 format : formats) EXPECT_NE(framebufferCreate(&m_fb, &m_window, 448, 720, format, 2), 0u) << format;
    EXPECT_NE(framebufferCreate(&m_fb, &m_window, 448, 720, PIXEL_FORMAT_RGBA_4444, 0), 0u);
    EXPECT_NE(framebufferCreate(&m_fb, &m_window, 0, 720, PIXEL_FORMAT_RGBA_4444, 2), 0u);
    // None of the refusals may leave the framebuffer marked as set up, and the window must stay
    // free for the valid creation that follows.
    EXPECT_FALSE(m_fb.has_init);

    // One framebuffer per window, and one window per layer.
    ASSERT_EQ(framebufferCreate(&m_fb, &m_window, 448, 720, PIXEL_FORMAT_RGBA_4444, 2), 0u);
    Framebuffer second{};
    // These arguments have just worked for m_fb, so only the window being taken can explain the
    // failure.
    EXPECT_NE(framebufferCreate(&second, &m_window, 448, 720, PIXEL_FORMAT_RGBA_4444, 2), 0u);
    NWindow window2{};
    EXPECT_NE(nwindowCreateFromLayer(&window2, &m_layer), 0u);
}

TEST_F(DisplayTest, BuffersAlternateAndABufferIsHeldUntilItsEnd) {
    openFramebuffer();
    u32 stride = 0;
    void* first = framebufferBegin(&m_fb, &stride);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(stride, 896u);
    EXPECT_EQ(m_fb.buf, first);
    // A second begin before the end gets nothing.
    EXPECT_EQ(framebufferBegin(&m_fb, nullptr), nullptr);
    framebufferEnd(&m_fb);

    void* second = framebufferBegin(&m_fb, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    framebufferEnd(&m_fb);
    // With two buffers the third begin comes back to the first one, so the pointers run first,
    // second, first, second.
    EXPECT_EQ(framebufferBegin(&m_fb, nullptr), first);
    framebufferEnd(&m_fb);
    EXPECT_EQ(framebufferBegin(&m_fb, nullptr), second);
    framebufferEnd(&m_fb);

    // New buffers are cleared, and every byte of both can be written.
    std::vector<u8> zero(m_fb.fb_size, 0);
    // The first buffer has been through begin and end twice without being drawn on, so it must
    // still be all zero.
    EXPECT_EQ(std::memcmp(first, zero.data(), zero.size()), 0);
    // fb_size covers 768 lines, so these writes also reach the 48 padding lines below the visible
    // 720.
    std::memset(first, 0xAB, m_fb.fb_size);
    std::memset(second, 0xCD, m_fb.fb_size);
}

// As a program that starts again and again brings its display up and down: each time the buffers
// start cleared, a frame that is held stays as it was shown, a destroyed layer's last frame stays
// only while it is the display's last, and only the latest destroyed layers' records stay.
TEST_F(DisplayTest, ADisplayBroughtUpAgainStartsClearedAndLetsOldFramesGo) {
    const std::vector<u8> zero(688128, 0);
    std::vector<u64> layers;
    std::optional<nxhost::PresentedFrame> held;
    // Two rounds more than the display keeps records for, so exactly the layers of rounds 0 and 1
    // must have dropped out at the end.
    constexpr int Rounds = int(nxhost::Display::MaxDestroyedLayers) + 2;
    for (int round = 0; round < Rounds; round++) {
        openFramebuffer();
        layers.push_back(m_layer.layer_id);
        // Two passes reach both buffers, so a leftover fill from the round before would show in
        // either one.
        for (int i = 0; i < 2; i++) {
            void* buffer = framebufferBegin(&m_fb, nullptr);
            ASSERT_NE(buffer, nullptr);
            EXPECT_EQ(std::memcmp(buffer, zero.data(), zero.size()), 0) << "round " << round << ", buffer " << i;
            // The fill lies between 0x40 and 0x7F and is never zero, so it can't pass for a
            // cleared buffer. Round 1 writes 0x41, the value expected of the held frame below.
            std::memset(buffer, 0x40 + round % 64, m_fb.fb_size);
            framebufferEnd(&m_fb);
        }
        if (round == 1) held = display().lastFrame();
        // The new layer has presented by now, so the destroyed layer of the previous round no
        // longer owns the display's last frame.
        if (round > 0) {
            EXPECT_FALSE(display().lastFrame(layers[size_t(round - 1)])) << "round " << round;
        }

        framebufferClose(&m_fb);
        nwindowClose(&m_window);
        ASSERT_EQ(viDestroyManagedLayer(&m_layer), 0u);
        ASSERT_EQ(viCloseDisplay(&m_display), 0u);
        viExit();
        // Nothing newer has been presented since the layer was destroyed, so its frame must still
        // be there.
        ASSERT_TRUE(display().lastFrame(layers.back())) << "round " << round;
        EXPECT_EQ((*display().lastFrame()->pixels)[0], 0x40 + round % 64);
    }
    ASSERT_TRUE(held);
    EXPECT_TRUE(std::all_of(held->pixels->begin(), held->pixels->end(), [](u8 b) { return b == 0x41; }));
    const std::vector<nxhost::LayerInfo> records = display().layers();
    ASSERT_EQ(records.size(), nxhost::Display::MaxDestroyedLayers);
    EXPECT_EQ(records.front().id, layers[2]) << "the oldest go first";
    EXPECT_EQ(records.back().id, layers.back());
}

TEST_F(DisplayTest, PresentedFramesStayAsShownAndAreCounted) {
    openFramebuffer();
    std::vector<u64> seen;
    std::vector<u8> firstBytes;
    display().setPresentCallback([&](const nxhost::PresentedFrame& f) {
        seen.push_back(f.serial);
        firstBytes.push_back((*f.pixels)[0]);
    });

    auto* buf = static_cast<u8*>(framebufferBegin(&m_fb, nullptr));
    ASSERT_NE(buf, nullptr);
    buf[0] = 0x11;
    framebufferEnd(&m_fb);

    std::optional<nxhost::PresentedFrame> frame = display().lastFrame(m_layer.layer_id);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->serial, 1u);
    EXPECT_EQ(frame->width, 448u);
    EXPECT_EQ(frame->height, 720u);
    EXPECT_EQ(frame->stride, 896u);
    EXPECT_EQ(frame->format, u32(PIXEL_FORMAT_RGBA_4444));
    // The copy spans the whole aligned buffer: 896 * 768 bytes, not the 896 * 720 = 645120 of the
    // visible lines.
    ASSERT_EQ(frame->pixels->size(), 688128u);
    EXPECT_EQ((*frame->pixels)[0], 0x11);

    auto* next = static_cast<u8*>(framebufferBegin(&m_fb, nullptr));
    next[0] = 0x22;
    framebufferEnd(&m_fb);
    EXPECT_EQ(display().layer(m_layer.layer_id)->presents, 2u);
    EXPECT_EQ((*display().lastFrame()->pixels)[0], 0x22);
    EXPECT_EQ(seen, (std::vector<u64>{1, 2}));
    EXPECT_EQ(firstBytes, (std::vector<u8>{0x11, 0x22}));

    // The first buffer comes round again while the frame taken earlier still shows it: the
    // program finds what it drew there, and drawing on it leaves that frame as it was shown.
    auto* again = static_cast<u8*>(framebufferBegin(&m_fb, nullptr));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again[0], 0x11);
    again[0] = 0x99;
    // Checked while the buffer is still being drawn on, and again after it is presented, since
    // either step could disturb a frame that shared its memory.
    EXPECT_EQ((*frame->pixels)[0], 0x11);
    framebufferEnd(&m_fb);
    EXPECT_EQ((*display().lastFrame()->pixels)[0], 0x99);
    EXPECT_EQ((*frame->pixels)[0], 0x11);
}

// A front end reads frames on its own thread while the program presents: it
// sees each frame whole, never one half copied.
TEST_F(DisplayTest, FramesCanBeReadWhilePresenting) {
    openFramebuffer();
    constexpr int Frames = 60;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done.load()) {
            std::optional<nxhost::PresentedFrame> f = display().lastFrame(m_layer.layer_id);
            // The reader may run before the first present, when the layer has no frame yet.
            if (!f) continue;
            const std::vector<u8>& px = *f->pixels;
            // The program fills a buffer with a single value, so a byte that differs from the
            // first means two frames were mixed.
            if (std::count(px.begin(), px.end(), px[0]) != std::ptrdiff_t(px.size())) torn++;
            // Frame i is filled with i and serials count from 1, so the pixels must match their
            // own serial. With 60 frames the value fits a byte.
            if (px[0] != u8(f->serial)) torn++;
        }
    });
    for (int i = 1; i <= Frames; i++) {
        void* buf = framebufferBegin(&m_fb, nullptr);
        ASSERT_NE(buf, nullptr);
        std::memset(buf, i, m_fb.fb_size);
        framebufferEnd(&m_fb);
    }
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(display().layer(m_layer.layer_id)->presents, u64(Frames));
}

TEST_F(DisplayTest, AFailedQueueDropsTheFrameButFreesTheBuffer) {
    openFramebuffer();
    // The rule fails the first framebufferEnd only. The call returns no result, so the test sees
    // the failure by the missing frame.
    nxhost::Console::get().faults().add(nxhost::FaultRule{"framebufferEnd", "", 1, false, nxhost::InjectedFailure});
    ASSERT_NE(framebufferBegin(&m_fb, nullptr), nullptr);
    framebufferEnd(&m_fb);
    EXPECT_FALSE(display().lastFrame(m_layer.layer_id));
    // This begin would return null if the failed end had left the buffer held.
    ASSERT_NE(framebufferBegin(&m_fb, nullptr), nullptr);
    framebufferEnd(&m_fb);
    EXPECT_EQ(display().layer(m_layer.layer_id)->presents, 1u);

    nxhost::Console::get().faults().add(nxhost::FaultRule{"framebufferBegin", "", 1, false, nxhost::InjectedFailure});
    EXPECT_EQ(framebufferBegin(&m_fb, nullptr), nullptr);
    // The failed begin took no buffer, so the next one succeeds without an end in between.
    EXPECT_NE(framebufferBegin(&m_fb, nullptr), nullptr);
}

TEST_F(DisplayTest, CloseReleasesInTheRenderersOrder) {
    openFramebuffer();
    ASSERT_NE(framebufferBegin(&m_fb, nullptr), nullptr);
    framebufferEnd(&m_fb);
    // Kept from before the close, so that the display can be asked about the old handle
    // afterwards.
    const Handle fb = m_fb.map.handle;
    framebufferClose(&m_fb);
    EXPECT_FALSE(m_fb.has_init);
    EXPECT_FALSE(display().nextBuffer(fb));
    nwindowClose(&m_window);
    EXPECT_FALSE(m_window.is_connected);
    ASSERT_EQ(viDestroyManagedLayer(&m_layer), 0u);
    ASSERT_EQ(viCloseDisplay(&m_display), 0u);
    viExit();
    // Closing again is harmless, and the last frame stays for a screenshot.
    framebufferClose(&m_fb);
    nwindowClose(&m_window);
    EXPECT_TRUE(display().lastFrame(__nx_vi_layer_id));
}

}  // namespace
