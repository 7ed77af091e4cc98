// Screenshots: de-tiling a presented frame, compositing the screen, PNG files.
#include <gtest/gtest.h>
#include <switch.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "display_fixture.hpp"
#include "nxhost/block_linear.hpp"
#include "nxhost/screenshot.hpp"
#include "temp_dir.hpp"

namespace {

using displaytest::DisplayTest;
using nxhost::Image;

struct Rgba {
    u8 r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

Rgba pixel(const Image& image, u32 x, u32 y) {
    const u8* p = image.at(x, y);
    return Rgba{p[0], p[1], p[2], p[3]};
}

void put16(std::vector<u8>& buf, size_t byteOffset, u16 value) {
    buf[byteOffset] = u8(value & 0xFF);
    buf[byteOffset + 1] = u8(value >> 8);
}

/** A picture that does not compress. */
Image noise(u32 width, u32 height) {
    Image image(width, height);
    u32 state = 12345;
    for (u8& b : image.rgba) {
        state = state * 1103515245 + 12345;
        b = u8(state >> 23);
    }
    return image;
}

u64 fnv1a(const std::vector<u8>& bytes) {
    u64 h = 0xCBF29CE484222325;
    for (u8 b : bytes) h = (h ^ b) * 0x100000001B3;
    return h;
}

// Pixels placed at byte offsets worked out by hand from the tiling, not by the code under test.
TEST(Screenshot, DetilesAKnownBuffer) {
    struct Placed {
        u32 x, y;
        size_t byteOffset;
        u16 value;
        Rgba expected;
    } placed[] = {
        {0, 0, 0, 0x8421, {17, 34, 68, 136}},  // every channel widened by 17
        {1, 0, 2, 0xF00F, {255, 0, 0, 255}},
        {0, 1, 16, 0xF0F0, {0, 255, 0, 255}},
        {16, 0, 256, 0xFF00, {0, 0, 255, 255}},
        {32, 0, 8192, 0xFFFF, {255, 255, 255, 255}},
        {0, 128, 114688, 0x7777, {119, 119, 119, 119}},
        {447, 719, 685054, 0xF000, {0, 0, 0, 255}},
    };
    std::vector<u8> buf(688128, 0);
    for (const Placed& p : placed) put16(buf, p.byteOffset, p.value);

    std::optional<Image> image = nxhost::detileRgba4444(buf.data(), buf.size(), 448, 720, 896);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 448u);
    ASSERT_EQ(image->height, 720u);
    for (const Placed& p : placed) EXPECT_EQ(pixel(*image, p.x, p.y), p.expected) << p.x << "," << p.y;
    size_t coloured = 0;
    for (u32 y = 0; y < 720; y++) {
        for (u32 x = 0; x < 448; x++) coloured += pixel(*image, x, y) != Rgba{0, 0, 0, 0};
    }
    EXPECT_EQ(coloured, std::size(placed));

    // A buffer short of the padded height is refused, not over-read.
    EXPECT_FALSE(nxhost::detileRgba4444(buf.data(), 688127, 448, 720, 896));
    EXPECT_FALSE(nxhost::detileRgba4444(buf.data(), buf.size(), 448, 720, 900));
}

TEST(Screenshot, PngRoundTripsAndIsTheSameFileEveryTime) {
    testsupport::TempDir dir;
    Image image(5, 4);
    for (size_t i = 0; i < image.rgba.size(); i++) image.rgba[i] = u8(i * 37);
    std::string error;
    ASSERT_TRUE(nxhost::writePng(dir.path() / "a.png", image, &error)) << error;
    ASSERT_TRUE(nxhost::writePng(dir.path() / "b.png", image, &error)) << error;
    EXPECT_EQ(testsupport::readHostFile(dir.path() / "a.png"), testsupport::readHostFile(dir.path() / "b.png"));

    std::optional<Image> back = nxhost::readPng(dir.path() / "a.png", &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(nxhost::compareImages(image, *back), std::nullopt);

    EXPECT_FALSE(nxhost::readPng(dir.path() / "missing.png", &error));
    EXPECT_NE(error.find("missing.png"), std::string::npos);
}

// A picture that cannot be decoded says why, in printable text: an unknown chunk's reason starts
// with the chunk's type, any four bytes, and one starting with NUL used to leave it empty.
TEST(Screenshot, AnUndecodablePngSaysWhyInText) {
    // The signature and a 1 x 1 grey IHDR (the decoder does not check CRCs), then a chunk of @p type.
    auto png = [](std::string_view type) {
        const std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x01\0\0\0\x01\x08\0\0\0\0\0\0\0\0", 33);
        return bytes + std::string("\0\0\0\0", 4) + std::string(type) + std::string(4, '\0');
    };
    const std::string undecodable[] = {png(std::string("\0ABC", 4)), png("\x81\x02" "CD"), png("ABCD"), "GIF89a"};
    for (const std::string& bytes : undecodable) {
        std::string error;
        EXPECT_FALSE(nxhost::decodePng(reinterpret_cast<const u8*>(bytes.data()), bytes.size(), &error));
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(std::all_of(error.begin(), error.end(), [](char c) { return c >= 0x20 && c <= 0x7E; })) << error;
    }
}

// Empty image-data chunks hold nothing: one or two before the data change nothing.
TEST(Screenshot, EmptyDataChunksDecodeAsNothing) {
    testsupport::TempDir dir;
    const Image image = noise(7, 5);
    std::string error;
    ASSERT_TRUE(nxhost::writePng(dir.path() / "a.png", image, &error)) << error;
    const std::string file = testsupport::readHostFile(dir.path() / "a.png");
    const size_t data = file.find("IDAT") - 4;
    const std::string empty("\0\0\0\0IDAT\x35\xAF\x06\x1E", 12);
    for (const std::string& bytes : {file.substr(0, data) + empty + file.substr(data),
                                     file.substr(0, data) + empty + empty + file.substr(data)}) {
        std::optional<Image> back = nxhost::decodePng(reinterpret_cast<const u8*>(bytes.data()), bytes.size(), &error);
        ASSERT_TRUE(back) << error;
        EXPECT_EQ(nxhost::compareImages(image, *back), std::nullopt);
    }
}

// The old encoder wrote the whole file and reported success whatever became of it.
TEST(Screenshot, AWriteThatFailsSaysSo) {
    testsupport::TempDir dir;
    const Image image = noise(64, 64);
    auto fill = [&](u32 y, u8* row) { std::copy_n(image.at(0, y), 64 * 4, row); };
    struct Case {
        std::filesystem::path file;
        u32 width, height;
        const char* says;
    } cases[] = {
        {"/dev/full", 64, 64, "No space left on device"},
        {dir.path() / "missing" / "a.png", 64, 64, "No such file or directory"},
        {dir.path() / "empty.png", 0, 64, "0x64"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(nxhost::writePng(c.file, c.width, c.height, fill, &error)) << c.file;
        EXPECT_NE(error.find(c.file.string()), std::string::npos) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "empty.png"));
}

TEST(Screenshot, AFileCutShortIsRemoved) {
    testsupport::TempDir dir;
    const Image image = noise(64, 64);
    // Files of this process may not grow past 1,000 bytes for the moment: the picture needs more.
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 1000;
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    const bool written = nxhost::writePng(dir.path() / "cut.png", image, &error);
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(written);
    EXPECT_NE(error.find("File too large"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "cut.png"));
}

// Where the layer lands in each scaling mode: a 4 x 2 opaque layer on a 16 x 8 screen.
TEST(Screenshot, ComposesInEveryScalingMode) {
    Image layer(4, 2);
    for (u32 y = 0; y < 2; y++) {
        for (u32 x = 0; x < 4; x++) {
            u8* p = layer.at(x, y);
            p[0] = u8(x * 60 + 10);
            p[1] = u8(y * 200 + 10);
            p[3] = 255;
        }
    }
    struct Case {
        nxhost::LayerPlacement placement;
        u32 x0, y0, x1, y1;  // where it shows, ends excluded
        u32 firstColumn;     // the layer's column at x0
    } cases[] = {
        {{2, 1, 6, 3, ViScalingMode_FitToLayer}, 2, 1, 8, 4, 0},
        {{2, 1, 3, 3, ViScalingMode_None}, 2, 1, 5, 3, 0},  // unscaled, cut to the layer
        {{2, 1, 8, 8, ViScalingMode_None}, 2, 1, 6, 3, 0},
        {{0, 0, 6, 6, ViScalingMode_PreserveAspectRatio}, 0, 1, 6, 4, 0},  // 6 x 3, centred down
        {{0, 0, 8, 2, ViScalingMode_PreserveAspectRatio}, 2, 0, 6, 2, 0},  // 4 x 2, centred across
        {{-3, -1, 6, 4, ViScalingMode_FitToLayer}, 0, 0, 3, 3, 2},        // past the top-left corner
        {{14, 6, 6, 4, ViScalingMode_FitToLayer}, 14, 6, 16, 8, 0},       // past the bottom-right one
        {{2, 1, 0, 3, ViScalingMode_FitToLayer}, 0, 0, 0, 0, 0},          // no size: nothing
    };
    for (const Case& c : cases) {
        const nxhost::LayerPlacement& p = c.placement;
        const std::string where = std::to_string(p.x) + "," + std::to_string(p.y) + " " + std::to_string(p.width) +
                                  "x" + std::to_string(p.height) + " mode " + std::to_string(p.scalingMode);
        Image screen(16, 8);
        nxhost::composeLayer(screen, layer, p);
        for (u32 y = 0; y < 8; y++) {
            for (u32 x = 0; x < 16; x++) {
                const bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                EXPECT_EQ(pixel(screen, x, y).a, inside ? 255 : 0) << where << " at " << x << "," << y;
            }
        }
        if (c.x1 > c.x0) {
            EXPECT_EQ(pixel(screen, c.x0, c.y0).r, c.firstColumn * 60 + 10) << where;
        }
    }
}

TEST(Screenshot, ComparisonNamesTheFirstDifference) {
    Image a(8, 8), b(8, 8);
    b.at(5, 3)[2] = 9;
    b.at(1, 6)[0] = 9;
    std::optional<std::string> diff = nxhost::compareImages(a, b);
    ASSERT_TRUE(diff);
    EXPECT_NE(diff->find("(5, 3)"), std::string::npos) << *diff;
    diff = nxhost::compareImages(a, Image(8, 9));
    ASSERT_TRUE(diff);
    EXPECT_NE(diff->find("8x9"), std::string::npos) << *diff;
}

TEST(Screenshot, ComposesScaledAndBlended) {
    // A 4 x 2 layer shown at 6 x 3: each target pixel takes the source pixel nearest its centre.
    Image layer(4, 2);
    for (u32 y = 0; y < 2; y++) {
        for (u32 x = 0; x < 4; x++) {
            u8* p = layer.at(x, y);
            p[0] = u8(x * 60);
            p[1] = u8(y * 200);
            p[3] = 255;
        }
    }
    Image screen(16, 8);
    nxhost::composeLayer(screen, layer, nxhost::LayerPlacement{2, 1, 6, 3, ViScalingMode_FitToLayer});
    const u32 sourceColumn[] = {0, 1, 1, 2, 3, 3};
    const u32 sourceRow[] = {0, 1, 1};
    for (u32 ty = 0; ty < 3; ty++) {
        for (u32 tx = 0; tx < 6; tx++) {
            EXPECT_EQ(pixel(screen, 2 + tx, 1 + ty), (Rgba{u8(sourceColumn[tx] * 60), u8(sourceRow[ty] * 200), 0, 255}))
                << tx << "," << ty;
        }
    }
    EXPECT_EQ(pixel(screen, 1, 1), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(pixel(screen, 8, 1), (Rgba{0, 0, 0, 0}));

    // Translucent over opaque blue.
    Image blue(1, 1), red(1, 1);
    blue.rgba = {0, 0, 255, 255};
    red.rgba = {255, 0, 0, 136};
    nxhost::composeLayer(blue, red, nxhost::LayerPlacement{0, 0, 1, 1, ViScalingMode_FitToLayer});
    EXPECT_EQ(pixel(blue, 0, 0), (Rgba{136, 0, 119, 255}));
}

TEST_F(DisplayTest, ScreenShowsTheLayerAtItsGeometry) {
    openFramebuffer();
    ASSERT_EQ(viSetLayerScalingMode(&m_layer, ViScalingMode_FitToLayer), 0u);
    ASSERT_EQ(viSetLayerSize(&m_layer, 672, 1080), 0u);
    ASSERT_EQ(viSetLayerPosition(&m_layer, 0, 0), 0u);

    // Opaque red, with the top-left pixel transparent.
    auto* buf = static_cast<u16*>(framebufferBegin(&m_fb, nullptr));
    ASSERT_NE(buf, nullptr);
    for (u32 y = 0; y < 720; y++) {
        for (u32 x = 0; x < 448; x++) buf[nxhost::blockLinearOffset(x, y, 448) / 2] = 0xF00F;
    }
    buf[0] = 0;
    framebufferEnd(&m_fb);

    Image black(nxhost::ScreenWidth, nxhost::ScreenHeight);
    for (size_t i = 3; i < black.rgba.size(); i += 4) black.rgba[i] = 255;
    Image screen = nxhost::screenImage(display(), &black);
    ASSERT_EQ(screen.width, 1920u);
    ASSERT_EQ(screen.height, 1080u);
    EXPECT_EQ(pixel(screen, 0, 0), (Rgba{0, 0, 0, 255}));  // the transparent pixel, 1.5 wide: one column
    EXPECT_EQ(pixel(screen, 1, 0), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixel(screen, 671, 1079), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixel(screen, 672, 0), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(pixel(screen, 1919, 1079), (Rgba{0, 0, 0, 255}));

    // The framebuffer picture is the buffer itself, unscaled.
    std::optional<Image> fb = nxhost::frameImage(*display().lastFrame());
    ASSERT_TRUE(fb);
    EXPECT_EQ(pixel(*fb, 0, 0), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(pixel(*fb, 447, 719), (Rgba{255, 0, 0, 255}));
}

TEST_F(DisplayTest, ScreenLeavesOutALayerNotOnTheDefaultStack) {
    openLayer();
    ASSERT_EQ(displaytest::addToLayerStack(m_layer, ViLayerStack_Screenshot), 0u);
    ASSERT_EQ(nwindowCreateFromLayer(&m_window, &m_layer), 0u);
    ASSERT_EQ(framebufferCreate(&m_fb, &m_window, 448, 720, PIXEL_FORMAT_RGBA_4444, 2), 0u);
    auto* buf = static_cast<u16*>(framebufferBegin(&m_fb, nullptr));
    for (u32 i = 0; i < 688128 / 2; i++) buf[i] = 0xFFFF;
    framebufferEnd(&m_fb);
    EXPECT_EQ(nxhost::compareImages(nxhost::defaultBackground(), nxhost::screenImage(display())), std::nullopt);
}

// The same picture on every machine and every run: pinned by a checksum.
TEST_F(DisplayTest, ScreenIsDeterministic) {
    openFramebuffer();
    ASSERT_EQ(viSetLayerSize(&m_layer, 672, 1080), 0u);
    auto* buf = static_cast<u16*>(framebufferBegin(&m_fb, nullptr));
    for (u32 y = 0; y < 720; y++) {
        for (u32 x = 0; x < 448; x++) buf[nxhost::blockLinearOffset(x, y, 448) / 2] = u16((x ^ y) * 0x1357);
    }
    framebufferEnd(&m_fb);
    Image screen = nxhost::screenImage(display());
    EXPECT_EQ(screen, nxhost::screenImage(display()));
    EXPECT_EQ(fnv1a(nxhost::defaultBackground().rgba), 13076949441235569829ull);
    EXPECT_EQ(fnv1a(screen.rgba), 17074092623776719611ull);
}

}  // namespace
