// The Renderer class, declared once, and its frames: it owns the display, the painter and the fonts;
// each concern's header under gfx/ defines its part.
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
#include "orvo/gfx/painter.hpp"
#include "orvo/services.hpp"

namespace orvo {

namespace gfx {

struct Glyph;
class GlyphCache;

/** One drawing operation of a frame as recorded: enough to draw it again, anywhere within its clip. */
struct DrawOp {
    enum class Kind : u8 { Fill, Rect, Circle, Text, Pixel, BlendPixel };

    /** Everything the pixels depend on, the text's bytes aside. */
    struct Params {
        Kind kind;
        bool flag;  ///< circle: filled; text: monospace
        u16 color;
        Bounds clip;    ///< the clip in force on the framebuffer; a rectangle's: its visible area
        Bounds bounds;  ///< the pixels it may touch, within the clip
        s32 x, y;       ///< circle: the centre; text: the pen; pixels: the pixel
        s32 radius;
        u32 fontSizeBits;
        s32 maxWidth;
        u32 textLength;
        bool operator==(const Params&) const = default;
    };

    Params params;
    u32 textStart = 0;  ///< where the text (NUL-terminated) begins in its list's text
    /* Text: what drawString returned, and whether the walk read the string to its end. */
    u32 measuredWidth = 0, measuredHeight = 0;
    bool wholeText = false;
};

/** A frame's operations in drawing order, and the texts they draw. */
struct DrawList {
    std::vector<DrawOp> ops;
    std::vector<char> text;

    void clear() {
        ops.clear();
        text.clear();
    }
};

/** How the pixels of the last frame reached its buffer. */
enum class Redraw : u8 {
    Direct,   ///< drawn as the calls came: the reference path, damage tracking off, the buffer's address taken
    Full,     ///< recorded, then drawn whole
    Partial,  ///< recorded, and only what differs from the buffer's last frame drawn again
};

struct RedrawReport {
    Redraw how = Redraw::Direct;
    u32 rects = 0;   ///< Partial: the damage's disjoint rectangles
    u32 pixels = 0;  ///< Partial: the pixels drawn again
};

/**
 * Whole frames kept by the host, by what they draw. A frame that begins with a fill of the whole
 * buffer depends on its operations alone, so one whose operations are those of a kept frame may
 * take that frame's bytes instead of being drawn (it then counts as drawn in full). The renderer
 * asks for, and offers, only such frames that it would otherwise draw much of again. The console
 * keeps none; a host that draws the same frames again and again (a fuzzer that starts the
 * overlay anew for every input) may. Kept frames hold while the fonts stay the same.
 */
class FrameStore {
public:
    /** The @p size bytes of a buffer that drew exactly @p list, or null. */
    virtual const void* find(const DrawList& list, size_t size) = 0;
    /** Offers the @p size bytes of a buffer that has just drawn exactly @p list. */
    virtual void keep(const DrawList& list, const void* bytes, size_t size) = 0;

protected:
    ~FrameStore() = default;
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

    /* Frames recorded and drawn again where they changed: orvo/gfx/redraw.hpp. */

    struct BufferHistory {
        const void* buffer = nullptr;
        bool known = false;  ///< the buffer holds exactly what `list` draws
        u64 lastUse = 0;
        DrawList list;
    };
    class Damage;

    DrawOp* record(DrawOp::Kind kind, Color color, const Bounds& clip, const Bounds& bounds, const char* text = nullptr,
                   size_t textLength = 0);
    const DrawOp* sameStringBefore(const DrawOp::Params& params, const char* string) const;
    bool recordString(const char* string, bool monospace, s32 x, s32 y, float fontSize, Color color,
                      ssize_t maxWidth, const Bounds& clip, std::pair<u32, u32>* size);
    void stopRecording();
    void drawRecorded();
    BufferHistory& historyOf(const void* buffer);
    void forgetHistories();
    bool findDamage(const DrawList& now, const DrawList& before, Damage* damage) const;
    void drawOp(const DrawList& list, const DrawOp& op, const Bounds* regions, u32 regionCount);
    void drawWithin(const Damage& damage);

    /* State: the display, the painter (its clip stack) and the fonts. */

    bool m_initialized = false;
    Display m_display;
    Painter m_painter;
    Fonts m_fonts;

    /* State: how frames are drawn, the frame being recorded and each buffer's last frame. */

    bool m_referencePath = false;
    bool m_damageTracking = true;
    bool m_recording = false;
    DrawList m_frame;
    BufferHistory m_histories[2];
    BufferHistory* m_frameHistory = nullptr;  ///< the buffer's being drawn
    u64 m_historyUses = 0;
    RedrawReport m_lastRedraw;
    FrameStore* m_frameStore = nullptr;

    static inline float s_opacity = 1.0F;
};

/* The renderer's frames: its display, fonts and painter brought together. */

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
    m_frame = DrawList{};
    for (BufferHistory& h : m_histories) h = BufferHistory{};
    // A later init() brings the display up again rather than drawing on closed handles.
    m_initialized = false;
}

/** Takes the next buffer; the frame's drawing is recorded unless it is to be drawn as the calls come. */
inline void Renderer::startFrame() {
    drawRecorded();
    m_recording = false;
    m_frame.clear();
    m_lastRedraw = RedrawReport{};
    m_display.begin();
    m_recording = m_damageTracking && !m_referencePath && m_display.buffer() != nullptr;
    m_frameHistory = m_recording ? &historyOf(m_display.buffer()) : nullptr;
}

inline void Renderer::waitForVSync() { m_display.waitForVSync(); }

/** Draws what the frame recorded, waits for the vertical sync and queues the buffer. */
inline void Renderer::endFrame() {
    drawRecorded();
    m_recording = false;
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
