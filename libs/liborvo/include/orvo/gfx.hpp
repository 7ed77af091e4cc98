#pragma once

#include <stb_truetype.h>
#include <switch.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <deque>
#include <stack>
#include <string>
#include <unordered_map>
#include <utility>

#include "orvo/hlp.hpp"

// The id of the layer the system library's viCreateLayer opens. The library defines it but no
// header of its declares it.
extern "C" u64 __nx_vi_layer_id;

namespace orvo {

namespace cfg {

inline constexpr u32 ScreenWidth = 1920;
inline constexpr u32 ScreenHeight = 1080;

// The panel's geometry; the renderer's init writes it.
inline u16 LayerWidth = 0;
inline u16 LayerHeight = 0;
inline u16 LayerPosX = 0;
inline u16 LayerPosY = 0;
inline u16 FramebufferWidth = 0;
inline u16 FramebufferHeight = 0;

}  // namespace cfg

/** A 16-bit RGBA 4444 colour, red in the lowest nibble: also the framebuffer's pixel. */
union Color {
    u16 rgba;
    struct {
        u16 r : 4;
        u16 g : 4;
        u16 b : 4;
        u16 a : 4;
    } __attribute__((packed));

    constexpr Color(u16 raw) : rgba(raw) {}
    constexpr Color(u8 r, u8 g, u8 b, u8 a) : r(r & 0xF), g(g & 0xF), b(b & 0xF), a(a & 0xF) {}
};
static_assert(sizeof(Color) == 2);

namespace gfx {

/** A clip rectangle; its right and bottom edges are inclusive. */
struct ScissoringConfig {
    s32 x, y, w, h;
};

/** Ends the process with the system's fatal-error screen when @p rc is a failure. */
inline void fatalOnFailure(Result rc) {
    if (R_FAILED(rc)) fatalThrow(rc);
}

/**
 * The one renderer: the overlay's display layer with its double
 * framebuffer, software pixel drawing with clipping and blending, and text
 * in the system's shared fonts.
 */
class Renderer final {
public:
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;
    Renderer& operator=(Renderer&&) = delete;

    /** The renderer, constructed on first use. */
    static Renderer& get() {
        static Renderer renderer;
        return renderer;
    }

    /* Display layer and frames. */

    void init();
    void exit();

    void startFrame() { m_currentFramebuffer = framebufferBegin(&m_framebuffer, nullptr); }

    void waitForVSync() { eventWait(&m_vsyncEvent, UINT64_MAX); }

    void endFrame() {
        waitForVSync();
        framebufferEnd(&m_framebuffer);
        m_currentFramebuffer = nullptr;
    }

    void* getCurrentFramebuffer() { return m_currentFramebuffer; }
    size_t getFramebufferSize() { return m_framebuffer.fb_size; }

    /* Colours and opacity. */

    /** @p c with its alpha scaled by the global opacity. */
    static Color a(Color c) {
        c.a = u8(float(c.a) * s_opacity);
        return c;
    }

    static void setOpacity(float opacity) { s_opacity = std::min(opacity, 1.0f); }
    static float getOpacity() { return s_opacity; }

    /* Pixels. */

    /**
     * Index of pixel (x, y) in the block-linear buffer, or UINT32_MAX outside
     * the clip. A GOB is 32 x 8 pixels (512 bytes), a block one GOB wide and
     * 16 GOBs tall (32 x 128 pixels); blocks run left to right, then down.
     * Inside a GOB the byte offset takes, from high to low: x bit 4 (256),
     * y bits 1-2 (64 each), x bit 3 (32), y bit 0 (16), x bits 0-2 (2 each).
     */
    u32 getPixelOffset(s32 x, s32 y) {
        if (!m_scissoringStack.empty()) {
            const ScissoringConfig& c = m_scissoringStack.top();
            if (x < c.x || y < c.y || x > c.x + c.w || y > c.y + c.h) return UINT32_MAX;
        }
        return blockLinearIndex(u32(x), u32(y));
    }

    void setPixel(s32 x, s32 y, Color color) {
        if (x < 0 || y < 0 || x >= s32(cfg::FramebufferWidth) || y >= s32(cfg::FramebufferHeight)) return;
        const u32 offset = getPixelOffset(x, y);
        if (offset == UINT32_MAX) return;
        static_cast<u16*>(m_currentFramebuffer)[offset] = color.rgba;
    }

    /**
     * One channel of @p dst blended over @p src with @p alpha. The sum is at
     * most 225, so integer division gives exactly the float quotient's
     * truncation.
     */
    u8 blendColor(u8 src, u8 dst, u8 alpha) {
        const u8 oneMinusAlpha = 0x0F - alpha;
        return u8((dst * alpha + src * oneMinusAlpha) / 0xF);
    }

    /** Blends @p color over the pixel; the alphas add up. */
    void setPixelBlendDst(s32 x, s32 y, Color color) {
        if (x < 0 || y < 0 || x >= s32(cfg::FramebufferWidth) || y >= s32(cfg::FramebufferHeight)) return;
        const u32 offset = getPixelOffset(x, y);
        if (offset == UINT32_MAX) return;
        u16& pixel = static_cast<u16*>(m_currentFramebuffer)[offset];
        Color src(pixel);
        Color end(0);
        end.r = blendColor(src.r, color.r, color.a);
        end.g = blendColor(src.g, color.g, color.a);
        end.b = blendColor(src.b, color.b, color.a);
        end.a = std::min(src.a + color.a, 0xF);
        pixel = end.rgba;
    }

    /** Blends @p color over every pixel of the rectangle; the same pixels as setPixelBlendDst, faster. */
    void drawRect(s32 x, s32 y, s32 w, s32 h, Color color);

    void drawCircle(s32 centerX, s32 centerY, u16 radius, bool filled, Color color);

    /** Writes @p color to every slot of the buffer, padding included, without clipping. */
    void fillScreen(Color color) {
        // One GOB's worth by hand, then copies of what is filled already.
        u8* bytes = static_cast<u8*>(m_currentFramebuffer);
        const size_t size = getFramebufferSize();
        u16* pixels = static_cast<u16*>(m_currentFramebuffer);
        const size_t first = std::min<size_t>(size, 512) / sizeof(u16);
        for (size_t i = 0; i < first; i++) pixels[i] = color.rgba;
        for (size_t done = first * sizeof(u16); done < size;) {
            const size_t n = std::min(done, size - done);
            std::memcpy(bytes + done, bytes, n);
            done += n;
        }
    }

    void clearScreen() { fillScreen(Color(0x0000)); }

    /** Pushes a clip rectangle; it replaces the one in force, it is not intersected with it. */
    void enableScissoring(s32 x, s32 y, s32 w, s32 h) { m_scissoringStack.push(ScissoringConfig{x, y, w, h}); }
    void disableScissoring() { m_scissoringStack.pop(); }

    /* Text. */

    Result initFonts();

    /**
     * Draws (and measures) a UTF-8 string with its first baseline at @p y.
     * Returns the width of its widest line and how far line feeds moved the
     * baseline. A colour with alpha 0 only measures. @p maxWidth > 0 stops
     * before a character that starts beyond it.
     */
    std::pair<u32, u32> drawString(const char* string, bool monospace, s32 x, s32 y, float fontSize, Color color,
                                   ssize_t maxWidth = 0);

    /** @p string cut before the character that reaches @p maxLength, followed by an ellipsis. */
    std::string limitStringLength(std::string string, bool monospace, float fontSize, s32 maxLength);

    /** What the glyph cache holds; it keeps every glyph, with its bitmap, until the process ends. */
    struct GlyphCacheUse {
        size_t glyphs = 0;
        size_t bitmapBytes = 0;
    };
    static GlyphCacheUse glyphCacheUse() {
        GlyphCacheUse use;
        for (const auto& [key, glyph] : glyphCache()) {
            use.glyphs++;
            if (glyph.glyphBmp != nullptr) use.bitmapBytes += size_t(glyph.width) * size_t(glyph.height);
        }
        return use;
    }

private:
    Renderer() = default;
    ~Renderer() = default;

    struct Glyph {
        stbtt_fontinfo* currFont;
        float currFontSize;
        s32 bounds[4];
        s32 xAdvance;
        u8* glyphBmp;
        s32 width, height;
    };

    /** The glyph cache; it lives until the process ends and frees the bitmaps then. */
    class GlyphCache {
    public:
        ~GlyphCache() {
            for (auto& [key, glyph] : m_glyphs) stbtt_FreeBitmap(glyph.glyphBmp, nullptr);
        }
        std::unordered_map<u64, Glyph>& map() { return m_glyphs; }

    private:
        std::unordered_map<u64, Glyph> m_glyphs;
    };

    static std::unordered_map<u64, Glyph>& glyphCache() {
        static GlyphCache s_glyphCache;
        return s_glyphCache.map();
    }

    u32 blockLinearIndex(u32 x, u32 y) const {
        const u32 byteOffset = ((y >> 7) * (u32(cfg::FramebufferWidth) >> 5) << 13) + ((x >> 5) << 13) +
                               (((y & 127) >> 3) << 9) + (((x & 31) >> 4) << 8) + (((y & 7) >> 1) << 6) +
                               (((x & 15) >> 3) << 5) + ((y & 1) << 4) + ((x & 7) << 1);
        return byteOffset >> 1;
    }

    stbtt_fontinfo* fontForCodepoint(u32 codepoint) {
        if (stbtt_FindGlyphIndex(&m_extFont, int(codepoint)) != 0) return &m_extFont;
        if (m_hasLocalFont && stbtt_FindGlyphIndex(&m_stdFont, int(codepoint)) == 0) return &m_localFont;
        return &m_stdFont;
    }

    /**
     * The pixels of the rectangle (x, y, w, h) that lie on the framebuffer and
     * inside the clip in force (whose right and bottom edges are inclusive),
     * as inclusive bounds; false when there are none.
     */
    bool visibleArea(s32 x, s32 y, s32 w, s32 h, s64* left, s64* top, s64* right, s64* bottom) const {
        *left = std::max<s64>(x, 0);
        *top = std::max<s64>(y, 0);
        *right = std::min<s64>(s64(x) + w - 1, cfg::FramebufferWidth - 1);
        *bottom = std::min<s64>(s64(y) + h - 1, cfg::FramebufferHeight - 1);
        if (!m_scissoringStack.empty()) {
            const ScissoringConfig& c = m_scissoringStack.top();
            *left = std::max<s64>(*left, c.x);
            *top = std::max<s64>(*top, c.y);
            *right = std::min<s64>(*right, s64(c.x) + c.w);
            *bottom = std::min<s64>(*bottom, s64(c.y) + c.h);
        }
        return *left <= *right && *top <= *bottom;
    }

    /**
     * Draws a glyph's coverage with its top-left pixel at (left, top): the
     * pixels setPixel (coverage 15) and setPixelBlendDst (1 to 14, alpha
     * scaled by the coverage) would draw, clipped once per glyph.
     */
    void blitGlyph(const Glyph& glyph, s32 left, s32 top, Color color);

    bool m_initialized = false;
    ViDisplay m_display{};
    ViLayer m_layer{};
    Event m_vsyncEvent{};
    NWindow m_window{};
    Framebuffer m_framebuffer{};
    void* m_currentFramebuffer = nullptr;
    std::stack<ScissoringConfig, std::deque<ScissoringConfig>> m_scissoringStack;
    stbtt_fontinfo m_stdFont{}, m_localFont{}, m_extFont{};
    bool m_hasLocalFont = false;

    static inline float s_opacity = 1.0F;
};

inline void Renderer::init() {
    cfg::LayerPosX = 0;
    cfg::LayerPosY = 0;
    cfg::FramebufferWidth = 448;
    cfg::FramebufferHeight = 720;
    cfg::LayerWidth = u16(cfg::ScreenHeight * cfg::FramebufferWidth / cfg::FramebufferHeight);
    cfg::LayerHeight = u16(cfg::ScreenHeight);

    if (m_initialized) return;

    hlp::doWithSmSession([this] {
        fatalOnFailure(viInitialize(ViServiceType_Manager));
        fatalOnFailure(viOpenDisplay("Default", &m_display));
        fatalOnFailure(viGetDisplayVsyncEvent(&m_display, &m_vsyncEvent));
        fatalOnFailure(viCreateManagedLayer(&m_display, ViLayerFlags(0), 0, &__nx_vi_layer_id));
        fatalOnFailure(viCreateLayer(&m_display, &m_layer));
        fatalOnFailure(viSetLayerScalingMode(&m_layer, ViScalingMode_FitToLayer));

        // Topmost where the display tells its range; otherwise the default Z.
        s32 z = 0;
        if (R_SUCCEEDED(viGetZOrderCountMax(&m_display, &z)) && z > 0) fatalOnFailure(viSetLayerZ(&m_layer, z));

        // On every output: the screen, captures, recordings and the rest.
        const ViLayerStack stacks[] = {
            ViLayerStack_Default,   ViLayerStack_Screenshot, ViLayerStack_Recording,           ViLayerStack_Arbitrary,
            ViLayerStack_LastFrame, ViLayerStack_Null,       ViLayerStack_ApplicationForDebug, ViLayerStack_Lcd,
        };
        for (ViLayerStack stack : stacks) fatalOnFailure(hlp::viAddToLayerStack(&m_layer, stack));

        fatalOnFailure(viSetLayerSize(&m_layer, cfg::LayerWidth, cfg::LayerHeight));
        fatalOnFailure(viSetLayerPosition(&m_layer, cfg::LayerPosX, cfg::LayerPosY));
        fatalOnFailure(nwindowCreateFromLayer(&m_window, &m_layer));
        fatalOnFailure(framebufferCreate(&m_framebuffer, &m_window, cfg::FramebufferWidth, cfg::FramebufferHeight,
                                         PIXEL_FORMAT_RGBA_4444, 2));
        fatalOnFailure(setInitialize());
        fatalOnFailure(initFonts());
        setExit();
    });

    m_initialized = true;
}

inline void Renderer::exit() {
    if (!m_initialized) return;
    framebufferClose(&m_framebuffer);
    nwindowClose(&m_window);
    viDestroyManagedLayer(&m_layer);
    viCloseDisplay(&m_display);
    eventClose(&m_vsyncEvent);
    viExit();
}

inline void Renderer::drawRect(s32 x, s32 y, s32 w, s32 h, Color color) {
    if (w <= 0 || h <= 0) return;

    s64 left, top, right, bottom;
    if (!visibleArea(x, y, w, h, &left, &top, &right, &bottom)) return;

    /* The blend of each old channel value, taken once per rectangle. */
    const u32 alpha = color.a, rest = 15 - alpha;
    u16 red[16], green[16], blue[16], alphas[16];
    for (u32 v = 0; v < 16; v++) {
        red[v] = u16((color.r * alpha + v * rest) / 15);
        green[v] = u16(((color.g * alpha + v * rest) / 15) << 4);
        blue[v] = u16(((color.b * alpha + v * rest) / 15) << 8);
        alphas[v] = u16(std::min<u32>(v + alpha, 15) << 12);
    }
    // Large areas pay for a table per byte of the pixel: two look-ups instead of four.
    u16 low[256], high[256];
    const bool byteTables = (right - left + 1) * (bottom - top + 1) >= 2048;
    if (byteTables) {
        for (u32 v = 0; v < 256; v++) {
            low[v] = red[v & 0xF] | green[v >> 4];
            high[v] = blue[v & 0xF] | alphas[v >> 4];
        }
    }

    /* Rows of runs: eight pixels in a row of a GOB lie side by side in memory. */
    u16* fb = static_cast<u16*>(m_currentFramebuffer);
    for (s64 py = top; py <= bottom; py++) {
        u16* row = fb + blockLinearIndex(0, u32(py));
        for (s64 runStart = left; runStart <= right;) {
            const s64 runEnd = std::min<s64>(right, runStart | 7);
            u16* pixel = row + blockLinearIndex(u32(runStart), 0);
            u16* const end = pixel + (runEnd - runStart + 1);
            if (byteTables) {
                for (; pixel != end; pixel++) *pixel = low[*pixel & 0xFF] | high[*pixel >> 8];
            } else {
                for (; pixel != end; pixel++) {
                    const u16 old = *pixel;
                    *pixel = red[old & 0xF] | green[(old >> 4) & 0xF] | blue[(old >> 8) & 0xF] | alphas[old >> 12];
                }
            }
            runStart = runEnd + 1;
        }
    }
}

inline void Renderer::drawCircle(s32 centerX, s32 centerY, u16 radius, bool filled, Color color) {
    s32 x = radius, y = 0, radiusError = 0;
    s32 xChange = 1 - (radius << 1), yChange = 0;

    while (x >= y) {
        if (filled) {
            for (s32 i = centerX - x; i <= centerX + x; i++) {
                setPixelBlendDst(i, centerY + y, color);
                setPixelBlendDst(i, centerY - y, color);
            }
            for (s32 i = centerX - y; i <= centerX + y; i++) {
                setPixelBlendDst(i, centerY + x, color);
                setPixelBlendDst(i, centerY - x, color);
            }
        } else {
            // The outline: the eight symmetric points of the step.
            const s32 pts[8][2] = {{x, y}, {y, x}, {-y, x}, {-x, y}, {-x, -y}, {-y, -x}, {y, -x}, {x, -y}};
            for (const auto& p : pts) setPixelBlendDst(centerX + p[0], centerY + p[1], color);
        }

        y++;
        radiusError += yChange;
        yChange += 2;
        if (((radiusError << 1) + xChange) > 0) {
            x--;
            radiusError += xChange;
            xChange += 2;
        }
    }
}

inline Result Renderer::initFonts() {
    static PlFontData stdFontData, localFontData, extFontData;

    Result res = plGetSharedFontByType(&stdFontData, PlSharedFontType_Standard);
    if (R_FAILED(res)) return res;
    u8* fontBuffer = static_cast<u8*>(stdFontData.address);
    stbtt_InitFont(&m_stdFont, fontBuffer, stbtt_GetFontOffsetForIndex(fontBuffer, 0));

    u64 languageCode = 0;
    if (R_SUCCEEDED(setGetSystemLanguage(&languageCode))) {
        SetLanguage setLanguage;
        res = setMakeLanguage(languageCode, &setLanguage);
        if (R_FAILED(res)) return res;

        m_hasLocalFont = true;
        switch (setLanguage) {
            case SetLanguage_ZHCN:
            case SetLanguage_ZHHANS:
                res = plGetSharedFontByType(&localFontData, PlSharedFontType_ChineseSimplified);
                break;
            case SetLanguage_KO:
                res = plGetSharedFontByType(&localFontData, PlSharedFontType_KO);
                break;
            case SetLanguage_ZHTW:
            case SetLanguage_ZHHANT:
                res = plGetSharedFontByType(&localFontData, PlSharedFontType_ChineseTraditional);
                break;
            default:
                m_hasLocalFont = false;
                break;
        }
        if (R_FAILED(res)) return res;

        if (m_hasLocalFont) {
            fontBuffer = static_cast<u8*>(localFontData.address);
            stbtt_InitFont(&m_localFont, fontBuffer, stbtt_GetFontOffsetForIndex(fontBuffer, 0));
        }
    }

    res = plGetSharedFontByType(&extFontData, PlSharedFontType_NintendoExt);
    if (R_FAILED(res)) return res;
    fontBuffer = static_cast<u8*>(extFontData.address);
    stbtt_InitFont(&m_extFont, fontBuffer, stbtt_GetFontOffsetForIndex(fontBuffer, 0));

    return 0;
}

inline void Renderer::blitGlyph(const Glyph& glyph, s32 left, s32 top, Color color) {
    s64 x0, y0, x1, y1;
    if (!visibleArea(left, top, glyph.width, glyph.height, &x0, &y0, &x1, &y1)) return;

    /* The colour's alpha for each coverage, as the per-pixel path computes it. */
    u8 alphaFor[16];
    for (u32 coverage = 0; coverage < 16; coverage++) alphaFor[coverage] = u8((float(color.a) / 0xF) * float(coverage));

    u16* fb = static_cast<u16*>(m_currentFramebuffer);
    for (s64 y = y0; y <= y1; y++) {
        const u8* coverageRow = glyph.glyphBmp + size_t(glyph.width) * size_t(y - top);
        const u32 rowBase = blockLinearIndex(0, u32(y));
        for (s64 x = x0; x <= x1; x++) {
            const u32 coverage = coverageRow[x - left] >> 4;
            if (coverage == 0) continue;
            u16& pixel = fb[rowBase + blockLinearIndex(u32(x), 0)];
            if (coverage == 0xF) {
                pixel = color.rgba;
                continue;
            }
            const u32 alpha = alphaFor[coverage], rest = 15 - alpha;
            const u32 old = pixel;
            const u32 r = (color.r * alpha + (old & 0xF) * rest) / 15;
            const u32 g = (color.g * alpha + ((old >> 4) & 0xF) * rest) / 15;
            const u32 b = (color.b * alpha + ((old >> 8) & 0xF) * rest) / 15;
            const u32 a = std::min<u32>((old >> 12) + alpha, 15);
            pixel = u16(r | (g << 4) | (b << 8) | (a << 12));
        }
    }
}

inline std::pair<u32, u32> Renderer::drawString(const char* string, bool monospace, s32 x, s32 y, float fontSize,
                                                Color color, ssize_t maxWidth) {
    const size_t stringLength = std::strlen(string);
    auto& cache = glyphCache();

    s32 maxX = x;
    s32 currX = x;
    s32 currY = y;
    u32 i = 0;

    while (i < stringLength) {
        if (maxWidth > 0 && maxWidth < currX - x) break;

        u32 currCharacter = 0;
        const ssize_t codepointWidth = decode_utf8(&currCharacter, reinterpret_cast<const u8*>(string + i));
        if (codepointWidth <= 0) break;
        i += u32(codepointWidth);

        if (currCharacter == '\n') {
            maxX = std::max(currX, maxX);
            currX = x;
            currY = s32(float(currY) + fontSize);
            continue;
        }

        u32 fontBits;
        std::memcpy(&fontBits, &fontSize, sizeof fontBits);
        // The monospace flag has a bit of its own: in the size's sign bit it would hand a negative
        // size's glyphs to the monospace ones of the same positive size.
        const u64 key = (u64(currCharacter) << 33) | (monospace ? u64(1) << 32 : 0) | u64(fontBits);

        /* Rasterise on first use. */
        auto it = cache.find(key);
        if (it == cache.end()) {
            Glyph glyph{};
            glyph.currFont = fontForCodepoint(currCharacter);
            glyph.currFontSize = stbtt_ScaleForPixelHeight(glyph.currFont, fontSize);
            stbtt_GetCodepointBitmapBoxSubpixel(glyph.currFont, int(currCharacter), glyph.currFontSize,
                                                glyph.currFontSize, 0, 0, &glyph.bounds[0], &glyph.bounds[1],
                                                &glyph.bounds[2], &glyph.bounds[3]);
            s32 leftSideBearing;
            stbtt_GetCodepointHMetrics(glyph.currFont, monospace ? 'W' : int(currCharacter), &glyph.xAdvance,
                                       &leftSideBearing);
            glyph.glyphBmp = stbtt_GetCodepointBitmap(glyph.currFont, glyph.currFontSize, glyph.currFontSize,
                                                      int(currCharacter), &glyph.width, &glyph.height, nullptr,
                                                      nullptr);
            it = cache.emplace(key, glyph).first;
        }
        const Glyph& glyph = it->second;

        /* Full coverage is written as is; partial coverage blends. */
        if (glyph.glyphBmp != nullptr && !std::iswspace(wint_t(currCharacter)) && fontSize > 0 && color.a != 0x0) {
            blitGlyph(glyph, currX + glyph.bounds[0], currY + glyph.bounds[1], color);
        }

        currX += s32(float(glyph.xAdvance) * glyph.currFontSize);
    }

    maxX = std::max(currX, maxX);
    return {u32(maxX - x), u32(currY - y)};
}

inline std::string Renderer::limitStringLength(std::string string, bool monospace, float fontSize,
                                               s32 maxLength) {
    if (string.size() < 2) return string;

    s32 currX = 0;
    ssize_t strPos = 0;
    ssize_t codepointWidth;
    ssize_t cutPoint = 0;

    do {
        u32 currCharacter = 0;
        codepointWidth = decode_utf8(&currCharacter, reinterpret_cast<const u8*>(&string[size_t(strPos)]));
        if (codepointWidth <= 0) {
            cutPoint = strPos;
            break;
        }
        cutPoint = strPos;
        strPos += codepointWidth;

        stbtt_fontinfo* font = fontForCodepoint(currCharacter);
        s32 xAdvance = 0, leftSideBearing = 0;
        stbtt_GetCodepointHMetrics(font, monospace ? 'W' : int(currCharacter), &xAdvance, &leftSideBearing);
        currX += s32(float(xAdvance) * stbtt_ScaleForPixelHeight(font, fontSize));
    } while (string[size_t(strPos)] != '\0' && string[size_t(strPos)] != '\n' && currX < maxLength);

    return string.substr(0, size_t(cutPoint)) + "\xE2\x80\xA6";  // U+2026
}

}  // namespace gfx

}  // namespace orvo
