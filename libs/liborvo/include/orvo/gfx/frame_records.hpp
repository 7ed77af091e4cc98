// The redraw's records: the frame's operations as recorded, each buffer's last frame, and the damage
// between the two (orvo/gfx/redraw.hpp draws them and tells why a frame may be drawn only there).
//
//   DrawOp ... FrameStore                    an operation, a frame's list, how it was drawn, kept frames
//   MaxRecordedOps, MaxRecordedText          the record's bounds
//   Damage                                   the damage as disjoint rectangles
//   sameText, sameOp                         two operations compared
//   FrameRecords                             the frame recorded, each buffer's last, the damage found
#pragma once

#include <switch.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "orvo/gfx/bitmap.hpp"
#include "orvo/gfx/color.hpp"

namespace orvo::gfx {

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

/* Bounds of the record: past them a frame is drawn as the calls come. */
inline constexpr size_t MaxRecordedOps = 1024;
inline constexpr size_t MaxRecordedText = 16 * 1024;

/** The damage: disjoint rectangles; false from add when they would be too many. */
class Damage {
public:
    static constexpr u32 MaxRects = 16;
    static constexpr u32 MergeSlack = 64;

    bool add(Bounds b) {
        if (b.empty()) return true;
        // Whatever the new rectangle overlaps is merged into it, until it overlaps nothing; so is what
        // it touches, such as a neighbouring pixel, when that adds few pixels: a rectangle more costs
        // every operation a clip, while the four sides of a frame merged would be all it surrounds.
        for (u32 i = 0; i < m_count;) {
            const Bounds& r = m_rects[i];
            const bool touches = Bounds{r.left - 1, r.top - 1, r.right + 1, r.bottom + 1}.overlaps(b);
            if (r.overlaps(b) || (touches && (b | r).pixels() <= b.pixels() + r.pixels() + MergeSlack)) {
                b = b | m_rects[i];
                m_rects[i] = m_rects[--m_count];
                i = 0;
            } else {
                i++;
            }
        }
        if (m_count == MaxRects) return false;
        m_rects[m_count++] = b;
        return true;
    }

    const Bounds* rects() const { return m_rects; }
    u32 count() const { return m_count; }
    u32 pixels() const {
        u32 n = 0;
        for (u32 i = 0; i < m_count; i++) n += m_rects[i].pixels();
        return n;
    }

private:
    Bounds m_rects[MaxRects];
    u32 m_count = 0;
};

/** Whether @p length bytes of @p a's text from @p start are @p text; without text, no pointer is needed. */
inline bool sameText(const DrawList& a, u32 start, const char* text, u32 length) {
    return length == 0 || std::memcmp(a.text.data() + start, text, length) == 0;
}

inline bool sameOp(const DrawList& a, const DrawOp& x, const DrawList& b, const DrawOp& y) {
    return x.params == y.params && sameText(a, x.textStart, b.text.data() + y.textStart, x.params.textLength);
}

/** The frame being recorded and the last frame of each of the display's buffers. */
struct FrameRecords {
    struct BufferHistory {
        const void* buffer = nullptr;
        bool known = false;  ///< the buffer holds exactly what `list` draws
        u64 lastUse = 0;
        DrawList list;
    };

    DrawOp* add(DrawOp::Kind kind, Color color, const Bounds& clip, const Bounds& bounds, const char* text,
                size_t textLength);
    const DrawOp* sameStringBefore(const DrawOp::Params& params, const char* string) const;
    /** The history of @p buffer, now the one used last. */
    BufferHistory& historyOf(const void* buffer);
    void forgetHistories();
    /** Every history dropped, and the frame. */
    void clear() {
        frame = DrawList{};
        for (BufferHistory& h : histories) h = BufferHistory{};
    }
    static bool findDamage(const DrawList& now, const DrawList& before, u32 bufferPixels, Damage* damage);

    bool recording = false;
    DrawList frame;
    BufferHistory histories[2];
    BufferHistory* frameHistory = nullptr;  ///< the buffer's being drawn
    u64 historyUses = 0;
};

/** Adds an operation to the frame's record; null when the record is full. */
inline DrawOp* FrameRecords::add(DrawOp::Kind kind, Color color, const Bounds& clip, const Bounds& bounds,
                                 const char* text, size_t textLength) {
    if (kind == DrawOp::Kind::Fill) frame.clear();
    if (frame.ops.size() >= MaxRecordedOps || frame.text.size() + textLength + 1 > MaxRecordedText) return nullptr;
    DrawOp& op = frame.ops.emplace_back();
    op.params = DrawOp::Params{kind, false, color.rgba, clip, bounds, 0, 0, 0, 0, 0, u32(textLength)};
    op.textStart = u32(frame.text.size());
    if (text != nullptr) {
        frame.text.insert(frame.text.end(), text, text + textLength);
        frame.text.push_back('\0');
    }
    return &op;
}

/** The operation at this place in the buffer's last frame when it drew the same whole string the same way. */
inline const DrawOp* FrameRecords::sameStringBefore(const DrawOp::Params& params, const char* string) const {
    if (frameHistory == nullptr || !frameHistory->known) return nullptr;
    const DrawList& before = frameHistory->list;
    if (frame.ops.size() >= before.ops.size()) return nullptr;
    const DrawOp& op = before.ops[frame.ops.size()];
    const DrawOp::Params& o = op.params;
    const bool same = op.wholeText && o.kind == params.kind && o.flag == params.flag && o.clip == params.clip &&
                      o.x == params.x && o.y == params.y && o.fontSizeBits == params.fontSizeBits &&
                      o.maxWidth == params.maxWidth && o.textLength == params.textLength &&
                      sameText(before, op.textStart, string, params.textLength);
    return same ? &op : nullptr;
}

/**
 * The damage between the frame @p now and the one @p before it drew into
 * the same buffer of @p bufferPixels pixels; false when the frame must be drawn whole.
 */
inline bool FrameRecords::findDamage(const DrawList& now, const DrawList& before, u32 bufferPixels,
                                     Damage* damage) {
    const std::vector<DrawOp>& a = now.ops;
    const std::vector<DrawOp>& b = before.ops;
    if (b.empty() || !sameOp(now, a[0], before, b[0])) return false;
    for (size_t i = 1; i < std::max(a.size(), b.size()); i++) {
        const DrawOp* x = i < a.size() ? &a[i] : nullptr;
        const DrawOp* y = i < b.size() ? &b[i] : nullptr;
        if (x != nullptr && y != nullptr && sameOp(now, *x, before, *y)) continue;
        for (const DrawOp* op : {x, y}) {
            if (op == nullptr) continue;
            if (op->params.kind == DrawOp::Kind::Fill || !damage->add(op->params.bounds)) return false;
        }
    }
    // Past half the buffer, drawing it all costs no more.
    return damage->pixels() <= bufferPixels / 2;
}

inline FrameRecords::BufferHistory& FrameRecords::historyOf(const void* buffer) {
    BufferHistory* slot = nullptr;
    for (BufferHistory& h : histories) {
        if (h.buffer == buffer) slot = &h;
    }
    if (slot == nullptr) {
        // A buffer not seen before takes the place of the one drawn longest ago.
        slot = &histories[0];
        for (BufferHistory& h : histories) {
            if (h.lastUse < slot->lastUse) slot = &h;
        }
        slot->buffer = buffer;
        slot->known = false;
        slot->list.clear();
    }
    slot->lastUse = ++historyUses;
    return *slot;
}

inline void FrameRecords::forgetHistories() {
    for (BufferHistory& h : histories) {
        h.known = false;
        h.list.clear();
    }
}

}  // namespace orvo::gfx
