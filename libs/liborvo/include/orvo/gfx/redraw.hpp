// Frames drawn again only where they changed: the frame's operations recorded, compared with the
// buffer's last frame, and replayed within the damage.
//
//   MaxRecordedOps ... StoredFrameShare      the record's bounds; which frames a store is offered
//   Damage                                   the damage as disjoint rectangles
//   record ... recordString                  operations recorded; a string's measure kept from last time
//   drawOp                                   one operation drawn again, within regions or whole
//   findDamage ... forgetHistories           the damage against the buffer's last frame
//   stopRecording ... drawRecorded           the record drawn: within the damage, or whole
//   setReferencePath ... flush               the switches
//
// Between two frames of the idle main screen only the scrolling name and the pulsing highlight
// change, yet every frame fills the whole buffer and draws everything on it again. So while a frame
// is drawn its operations are recorded instead of executed: each with its parameters, the clip in
// force and the colour as the caller passed it (the fade's opacity is in it). drawString measures
// at once, as its callers need, and keeps what its glyphs cover.
//
// When the frame ends, its list is compared, position by position, with the list last drawn into
// the same buffer: each of the framebuffer's buffers has its own, told apart by the address
// framebufferBegin hands out, since each holds the frame before last. Where the operations at a
// position differ, or one list has none, the pixels either could touch are damaged. Merged into
// disjoint rectangles (overlapping ones would blend twice), the damage is where the whole list is
// drawn again, each rectangle an extra clip, the fill a rectangle fill there. Outside it, every
// operation that touches a pixel is the same as the one at its place last time, so the buffer
// already holds what drawing everything would give there: the frame is bit for bit a full redraw.
//
// That holds only while each pixel depends on the frame's operations alone, so the list must begin
// with a fill of the whole buffer (the frame's background, or a clear; a fill drops what was
// recorded before it, which it would overwrite). Otherwise, and for a buffer with no history, when
// the fill differs (the fade changes its opacity), when the damage covers most of the buffer or
// falls apart into too many rectangles, the whole list is drawn. A frame that outgrows the record's
// bounds, and code that takes the buffer's address (getCurrentFramebuffer, to read pixels mid-frame)
// draw what is pending in full and the rest of the frame as the calls come, and the buffer's history
// is forgotten. Elements report nothing: the comparison finds what changed.
//
// For the same reason such a list's pixels are a function of the list, so a host may give the
// renderer a store of whole frames (FrameStore): a frame that would be drawn whole, or with damage
// over a sixteenth of the buffer, takes the bytes of a kept frame that drew the same list, and is
// offered to the store once drawn.
#pragma once

#include <switch.h>

#include <algorithm>
#include <cstring>

#include "orvo/gfx/display.hpp"
#include "orvo/gfx/pixels.hpp"
#include "orvo/gfx/renderer.hpp"
#include "orvo/gfx/text.hpp"

namespace orvo::gfx {

/* Bounds of the record: past them a frame is drawn as the calls come. */
inline constexpr size_t MaxRecordedOps = 1024;
inline constexpr size_t MaxRecordedText = 16 * 1024;
/* A frame store is offered the frames that would draw more than this share of the buffer again. */
inline constexpr u32 StoredFrameShare = 16;

/** The damage: disjoint rectangles; false from add when they would be too many. */
class Renderer::Damage {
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

/**
 * Adds an operation to the frame's record, or, when the record is full,
 * draws what it holds and stops recording: then null, and the caller draws
 * the operation itself.
 */
inline DrawOp* Renderer::record(DrawOp::Kind kind, Color color, const Bounds& clip, const Bounds& bounds,
                                const char* text, size_t textLength) {
    if (kind == DrawOp::Kind::Fill) m_frame.clear();
    if (m_frame.ops.size() >= MaxRecordedOps || m_frame.text.size() + textLength + 1 > MaxRecordedText) {
        stopRecording();
        return nullptr;
    }
    DrawOp& op = m_frame.ops.emplace_back();
    op.params = DrawOp::Params{kind, false, color.rgba, clip, bounds, 0, 0, 0, 0, 0, u32(textLength)};
    op.textStart = u32(m_frame.text.size());
    if (text != nullptr) {
        m_frame.text.insert(m_frame.text.end(), text, text + textLength);
        m_frame.text.push_back('\0');
    }
    return &op;
}

/** Whether @p length bytes of @p a's text from @p start are @p text; without text, no pointer is needed. */
inline bool sameText(const DrawList& a, u32 start, const char* text, u32 length) {
    return length == 0 || std::memcmp(a.text.data() + start, text, length) == 0;
}

inline bool sameOp(const DrawList& a, const DrawOp& x, const DrawList& b, const DrawOp& y) {
    return x.params == y.params && sameText(a, x.textStart, b.text.data() + y.textStart, x.params.textLength);
}

/** The operation at this place in the buffer's last frame when it drew the same whole string the same way. */
inline const DrawOp* Renderer::sameStringBefore(const DrawOp::Params& params, const char* string) const {
    if (m_frameHistory == nullptr || !m_frameHistory->known) return nullptr;
    const DrawList& before = m_frameHistory->list;
    if (m_frame.ops.size() >= before.ops.size()) return nullptr;
    const DrawOp& op = before.ops[m_frame.ops.size()];
    const DrawOp::Params& o = op.params;
    const bool same = op.wholeText && o.kind == params.kind && o.flag == params.flag && o.clip == params.clip &&
                      o.x == params.x && o.y == params.y && o.fontSizeBits == params.fontSizeBits &&
                      o.maxWidth == params.maxWidth && o.textLength == params.textLength &&
                      sameText(before, op.textStart, string, params.textLength);
    return same ? &op : nullptr;
}

/**
 * Records drawString: measured now, as its caller needs, drawn when the
 * frame ends. The same string drawn the same way at the same place last
 * time measures the same, so that measurement stands. False when the
 * record is full: the string is to be drawn at once.
 */
inline bool Renderer::recordString(const char* string, bool monospace, s32 x, s32 y, float fontSize, Color color,
                                   ssize_t maxWidth, const Bounds& clip, std::pair<u32, u32>* size) {
    DrawOp::Params params{DrawOp::Kind::Text, monospace, color.rgba, clip, {}, x, y, 0, 0, 0, 0};
    std::memcpy(&params.fontSizeBits, &fontSize, sizeof fontSize);
    params.maxWidth = s32(std::clamp<ssize_t>(maxWidth, 0, INT32_MAX));
    const size_t length = std::strlen(string);
    params.textLength = u32(length);

    DrawOp measured{};
    size_t consumed = length;
    if (const DrawOp* before = sameStringBefore(params, string)) {
        measured = *before;
    } else {
        Bounds covered = glyphBounds(0, 0, 0, 0);
        const auto walked = walkString(
            string, monospace, x, y, fontSize, maxWidth,
            [&](const Glyph& glyph, s32 left, s32 top) {
                covered = covered | glyphBounds(left, top, glyph.width, glyph.height);
            },
            &consumed);
        measured.params.bounds = covered & clip;
        measured.measuredWidth = walked.first;
        measured.measuredHeight = walked.second;
        measured.wholeText = consumed == length;
    }
    *size = {measured.measuredWidth, measured.measuredHeight};
    if (measured.params.bounds.empty()) return true;

    DrawOp* op = record(DrawOp::Kind::Text, color, clip, measured.params.bounds, string, consumed);
    if (op == nullptr) return false;
    params.bounds = measured.params.bounds;
    params.textLength = u32(consumed);
    op->params = params;
    op->measuredWidth = measured.measuredWidth;
    op->measuredHeight = measured.measuredHeight;
    op->wholeText = measured.wholeText;
    return true;
}

/**
 * Draws @p op within each of @p regions, or, without regions, whole: the
 * fill then covers every slot of the buffer, padding included.
 */
inline void Renderer::drawOp(const DrawList& list, const DrawOp& op, const Bounds* regions, u32 regionCount) {
    const DrawOp::Params& p = op.params;
    const Color color(p.color);
    Painter& painter = this->painter();
    if (regions == nullptr && p.kind == DrawOp::Kind::Fill) {
        painter.fill(p.color);
        return;
    }
    /* Where it is drawn: its clip within each region it reaches. */
    Bounds clips[Damage::MaxRects];
    u32 count = 0;
    if (regions == nullptr) {
        clips[count++] = p.clip;
    } else {
        for (u32 i = 0; i < regionCount; i++) {
            if (p.bounds.overlaps(regions[i])) clips[count++] = p.clip & regions[i];
        }
    }
    if (count == 0) return;

    switch (p.kind) {
        case DrawOp::Kind::Fill:
            for (u32 i = 0; i < count; i++) painter.fillArea(clips[i], p.color);
            break;
        case DrawOp::Kind::Rect:
            for (u32 i = 0; i < count; i++) painter.paintArea(p.bounds & clips[i], color);
            break;
        case DrawOp::Kind::Circle:
            for (u32 i = 0; i < count; i++) painter.discWithin(p.x, p.y, p.radius, p.flag, color, clips[i]);
            break;
        case DrawOp::Kind::Text: {
            float fontSize;
            std::memcpy(&fontSize, &p.fontSizeBits, sizeof fontSize);
            const Ink& ink = inkFor(color);
            walkString(
                list.text.data() + op.textStart, p.flag, p.x, p.y, fontSize, p.maxWidth,
                [&](const Glyph& glyph, s32 left, s32 top) {
                    for (u32 i = 0; i < count; i++) painter.blitGlyph(coverageOf(glyph), left, top, ink, clips[i]);
                },
                nullptr);
            break;
        }
        case DrawOp::Kind::Pixel:
        case DrawOp::Kind::BlendPixel: {
            u16& pixel = painter.bitmap().at(p.bounds.left, p.bounds.top);
            pixel = p.kind == DrawOp::Kind::Pixel ? p.color : blendOver(pixel, color);
            break;
        }
    }
}

/**
 * The damage between the frame @p now and the one @p before it drew into
 * the same buffer; false when the frame must be drawn whole.
 */
inline bool Renderer::findDamage(const DrawList& now, const DrawList& before, Damage* damage) const {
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
    return damage->pixels() <= framebufferBounds().pixels() / 2;
}

inline Renderer::BufferHistory& Renderer::historyOf(const void* buffer) {
    BufferHistory* slot = nullptr;
    for (BufferHistory& h : m_histories) {
        if (h.buffer == buffer) slot = &h;
    }
    if (slot == nullptr) {
        // A buffer not seen before takes the place of the one drawn longest ago.
        slot = &m_histories[0];
        for (BufferHistory& h : m_histories) {
            if (h.lastUse < slot->lastUse) slot = &h;
        }
        slot->buffer = buffer;
        slot->known = false;
        slot->list.clear();
    }
    slot->lastUse = ++m_historyUses;
    return *slot;
}

inline void Renderer::forgetHistories() {
    for (BufferHistory& h : m_histories) {
        h.known = false;
        h.list.clear();
    }
}

/** Draws what the frame has recorded, as it stands, and the rest of the frame as the calls come. */
inline void Renderer::stopRecording() {
    if (!m_recording) return;
    for (const DrawOp& op : m_frame.ops) drawOp(m_frame, op, nullptr, 0);
    m_frame.clear();
    if (m_frameHistory != nullptr) m_frameHistory->known = false;
    m_recording = false;
    m_lastRedraw = RedrawReport{};
}

/**
 * Draws the frame's operations within the damage. Paint that covers a
 * rectangle opaquely does not depend on what lies under it, so there the
 * drawing starts with the last such operation.
 */
inline void Renderer::drawWithin(const Damage& damage) {
    const std::vector<DrawOp>& ops = m_frame.ops;
    size_t from[Damage::MaxRects] = {};
    for (size_t k = 0; k < ops.size(); k++) {
        const DrawOp::Params& p = ops[k].params;
        const bool opaque = p.kind == DrawOp::Kind::Fill || (p.kind == DrawOp::Kind::Rect && Color(p.color).a == 0xF);
        if (!opaque) continue;
        for (u32 i = 0; i < damage.count(); i++) {
            if ((damage.rects()[i] & p.bounds) == damage.rects()[i]) from[i] = k;
        }
    }
    for (size_t k = 0; k < ops.size(); k++) {
        Bounds regions[Damage::MaxRects];
        u32 count = 0;
        for (u32 i = 0; i < damage.count(); i++) {
            if (k >= from[i]) regions[count++] = damage.rects()[i];
        }
        drawOp(m_frame, ops[k], regions, count);
    }
}

/** Draws the recorded operations into the buffer: what differs from its last frame, or all of them. */
inline void Renderer::drawRecorded() {
    if (!m_recording) return;
    if (m_frame.ops.empty()) {
        // Nothing drawn: the buffer keeps its pixels, and what they were drawn from.
        m_lastRedraw = RedrawReport{Redraw::Partial, 0, 0};
        return;
    }
    BufferHistory& history = *m_frameHistory;
    const bool exact = m_frame.ops.front().params.kind == DrawOp::Kind::Fill;
    Damage damage;
    const bool partial = exact && history.known && findDamage(m_frame, history.list, &damage);
    // The host's store serves, and keeps, the frames that are a function of their list and would
    // draw much of the buffer again.
    const bool costly = !partial || damage.pixels() > framebufferBounds().pixels() / StoredFrameShare;
    FrameStore* const store = exact && costly ? m_frameStore : nullptr;
    if (const void* kept = store != nullptr ? store->find(m_frame, getFramebufferSize()) : nullptr) {
        std::memcpy(m_display.buffer(), kept, getFramebufferSize());
        m_lastRedraw = RedrawReport{Redraw::Full, 0, 0};
    } else {
        if (partial) {
            drawWithin(damage);
            m_lastRedraw = RedrawReport{Redraw::Partial, damage.count(), damage.pixels()};
        } else {
            for (const DrawOp& op : m_frame.ops) drawOp(m_frame, op, nullptr, 0);
            m_lastRedraw = RedrawReport{Redraw::Full, 0, 0};
        }
        if (store != nullptr) store->keep(m_frame, m_display.buffer(), getFramebufferSize());
    }
    history.known = exact;
    std::swap(history.list, m_frame);
    m_frame.clear();
}

/* The switches: either one draws what is pending and forgets every buffer's history. */

/** Every frame drawn whole and pixel by pixel, the straightforward way: what the fast path must equal. */
inline void Renderer::setReferencePath(bool on) {
    stopRecording();
    forgetHistories();
    m_referencePath = on;
}

/** Off: every frame drawn whole, as the calls come. Takes effect with the next frame. */
inline void Renderer::setDamageTracking(bool on) {
    stopRecording();
    forgetHistories();
    m_damageTracking = on;
}

/** Draws what the frame has recorded so far; the buffer then holds it, as at the end of a frame. */
inline void Renderer::flush() { drawRecorded(); }

}  // namespace orvo::gfx
