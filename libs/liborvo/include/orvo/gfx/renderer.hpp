// The Renderer class, declared once, and its frames: it owns the display, the painter, the fonts and
// the frame records; each concern's header under gfx/ defines its part.
#pragma once

#include <stb_truetype.h>
#include <switch.h>

#include <string>
#include <utility>
#include <vector>

#include "orvo/gfx/bitmap.hpp"
#include "orvo/gfx/color.hpp"
#include "orvo/gfx/display.hpp"
#include "orvo/gfx/fonts.hpp"
#include "orvo/gfx/frame_records.hpp"
#include "orvo/gfx/painter.hpp"
#include "orvo/services.hpp"

namespace orvo {

namespace gfx {

struct Glyph;
class GlyphCache;

/**
 * The one renderer: the overlay's display, a painter on the buffer being
 * drawn, text in the system's shared fonts, and frames recorded and drawn
 * again only where they changed.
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

    /* Frames, on its display (orvo/gfx/display.hpp): below. */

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
    std::pair<u32, u32> measureString(const char* string, bool monospace, float fontSize, ssize_t maxWidth,
                                      size_t* consumed);
    s32 glyphReach(float fontSize);
    PlSharedFontType sharedFontFor(u32 codepoint);

    struct GlyphCacheUse;
    static GlyphCacheUse glyphCacheUse();
    static void setGlyphCacheLimit(size_t bytes);

    /* How frames are drawn: orvo/gfx/redraw.hpp. */

    void setReferencePath(bool on);
    bool referencePath() const { return m_referencePath; }
    void setDamageTracking(bool on);
    bool damageTracking() const { return m_damageTracking; }
    void flush();
    const RedrawReport& lastRedraw() const { return m_lastRedraw; }
    /** Null: none. The store outlives its use; it is the host's. */
    void setFrameStore(FrameStore* store) { m_frameStore = store; }

private:
    Renderer() = default;
    ~Renderer() = default;

    /* Pixels: orvo/gfx/pixels.hpp. */

    /** The buffer being drawn as a bitmap; without one, its geometry and no pixels. */
    Bitmap framebuffer() const;
    Bounds framebufferBounds() const { return framebuffer().bounds(); }
    /** The painter, on the buffer being drawn. */
    Painter& painter();

    /* Text: orvo/gfx/text.hpp. */

    static GlyphCache& glyphCache();
    static void forgetGlyphs();
    static const Ink& inkFor(Color color);
    template <class Visit>
    std::pair<u32, u32> walkString(const char* string, bool monospace, s32 x, s32 y, float fontSize, ssize_t maxWidth,
                                   Visit&& visit, size_t* consumed);

    /* Frames recorded (orvo/gfx/frame_records.hpp) and drawn again where they changed: orvo/gfx/redraw.hpp. */

    DrawOp* record(DrawOp::Kind kind, Color color, const Bounds& clip, const Bounds& bounds, const char* text = nullptr,
                   size_t textLength = 0);
    bool recordString(const char* string, bool monospace, s32 x, s32 y, float fontSize, Color color,
                      ssize_t maxWidth, const Bounds& clip, std::pair<u32, u32>* size);
    void stopRecording();
    void drawRecorded();
    void drawOp(const DrawList& list, const DrawOp& op, const Bounds* regions, u32 regionCount);
    void drawWithin(const Damage& damage);

    /* State: the display, the painter (its clip stack) and the fonts. */

    bool m_initialized = false;
    Display m_display;
    Painter m_painter;
    Fonts m_fonts;

    /* State: how frames are drawn, and their records. */

    bool m_referencePath = false;
    bool m_damageTracking = true;
    FrameRecords m_records;
    RedrawReport m_lastRedraw;
    FrameStore* m_frameStore = nullptr;

    static inline float s_opacity = 1.0F;
};

/* The renderer's frames: its display, fonts, records and painter brought together. */

inline void Renderer::init() {
    cfg::LayerPosX = 0;
    cfg::LayerPosY = 0;
    cfg::FramebufferWidth = 448;
    cfg::FramebufferHeight = 720;
    cfg::LayerWidth = u16(cfg::ScreenHeight * cfg::FramebufferWidth / cfg::FramebufferHeight);
    cfg::LayerHeight = u16(cfg::ScreenHeight);

    if (m_initialized) return;

    hlp::doWithSmSession([this] {
        m_display.open();
        fatalOnFailure(setInitialize());
        fatalOnFailure(initFonts());
        setExit();
    });

    m_initialized = true;
}

inline void Renderer::exit() {
    if (!m_initialized) return;
    m_display.close();
    m_records.clear();
    // A later init() brings the display up again rather than drawing on closed handles.
    m_initialized = false;
}

/** Takes the next buffer; the frame's drawing is recorded unless it is to be drawn as the calls come. */
inline void Renderer::startFrame() {
    drawRecorded();
    m_records.recording = false;
    m_records.frame.clear();
    m_lastRedraw = RedrawReport{};
    m_display.begin();
    m_records.recording = m_damageTracking && !m_referencePath && m_display.buffer() != nullptr;
    m_records.frameHistory = m_records.recording ? &m_records.historyOf(m_display.buffer()) : nullptr;
}

inline void Renderer::waitForVSync() { m_display.waitForVSync(); }

/** Draws what the frame recorded, waits for the vertical sync and queues the buffer. */
inline void Renderer::endFrame() {
    drawRecorded();
    m_records.recording = false;
    waitForVSync();
    m_display.end();
}

/** The buffer being drawn; whatever the frame has recorded is in it first, and the rest goes there directly. */
inline void* Renderer::getCurrentFramebuffer() {
    stopRecording();
    return m_display.buffer();
}
inline size_t Renderer::getFramebufferSize() { return m_display.bufferSize(); }

}  // namespace gfx

}  // namespace orvo
