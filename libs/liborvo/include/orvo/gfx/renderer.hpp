// The Renderer class, declared once: its members and state; each concern's header under gfx/ defines its part.
#pragma once

#include <stb_truetype.h>
#include <switch.h>

#include <deque>
#include <stack>
#include <string>
#include <unordered_map>
#include <utility>

namespace orvo {

union Color;

namespace gfx {

/** A clip rectangle; its right and bottom edges are inclusive. */
struct ScissoringConfig {
    s32 x, y, w, h;
};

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

    /* Display layer and frames: orvo/gfx/display.hpp. */

    void init();
    void exit();
    void startFrame();
    void waitForVSync();
    void endFrame();
    void* getCurrentFramebuffer();
    size_t getFramebufferSize();

    /* Colours, opacity and pixels: orvo/gfx/pixels.hpp. */

    static Color a(Color c);
    static void setOpacity(float opacity);
    static float getOpacity();

    u32 getPixelOffset(s32 x, s32 y);
    void setPixel(s32 x, s32 y, Color color);
    u8 blendColor(u8 src, u8 dst, u8 alpha);
    void setPixelBlendDst(s32 x, s32 y, Color color);
    void drawRect(s32 x, s32 y, s32 w, s32 h, Color color);
    void drawCircle(s32 centerX, s32 centerY, u16 radius, bool filled, Color color);
    void fillScreen(Color color);
    void clearScreen();
    void enableScissoring(s32 x, s32 y, s32 w, s32 h);
    void disableScissoring();

    /* Text: orvo/gfx/text.hpp. */

    Result initFonts();
    std::pair<u32, u32> drawString(const char* string, bool monospace, s32 x, s32 y, float fontSize, Color color,
                                   ssize_t maxWidth = 0);
    std::string limitStringLength(std::string string, bool monospace, float fontSize, s32 maxLength);

    struct GlyphCacheUse;
    static GlyphCacheUse glyphCacheUse();

private:
    Renderer() = default;
    ~Renderer() = default;

    /* Pixels: orvo/gfx/pixels.hpp. */

    u32 blockLinearIndex(u32 x, u32 y) const;
    bool visibleArea(s32 x, s32 y, s32 w, s32 h, s64* left, s64* top, s64* right, s64* bottom) const;

    /* Text: orvo/gfx/text.hpp. */

    struct Glyph;
    class GlyphCache;

    static std::unordered_map<u64, Glyph>& glyphCache();
    stbtt_fontinfo* fontForCodepoint(u32 codepoint);
    void blitGlyph(const Glyph& glyph, s32 left, s32 top, Color color);

    /* State: the display layer's, the clip stack's and the fonts'. */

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

}  // namespace gfx

}  // namespace orvo
