// Frames drawn again only where they changed: the frame's operations recorded, compared with the
// buffer's last frame, and replayed within the damage.
//
//   StoredFrameShare                         which frames a store is offered
//   record ... recordString                  operations recorded; a string's measure kept from last time
//   drawOp                                   one operation drawn again, within regions or whole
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
#include "orvo/gfx/frame_records.hpp"
#include "orvo/gfx/pixels.hpp"
#include "orvo/gfx/renderer.hpp"
#include "orvo/gfx/text.hpp"

namespace orvo::gfx {

/* A frame store is offered the frames that would draw more than this share of the buffer again. */
inline constexpr u32 StoredFrameShare = 16;

/**
 * Adds an operation to the frame's record, or, when the record is full,
 * draws what it holds and stops recording: then null, and the caller draws
 * the operation itself.
 */
inline DrawOp* Renderer::record(DrawOp::Kind kind, Color color, const Bounds& clip, const Bounds& bounds,
                                const char* text, size_t textLength) {
    if (DrawOp* op = m_records.add(kind, color, clip, bounds, text, textLength)) return op;
    stopRecording();
    return nullptr;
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
    if (const DrawOp* before = m_records.sameStringBefore(params, string)) {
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

/** Draws what the frame has recorded, as it stands, and the rest of the frame as the calls come. */
inline void Renderer::stopRecording() {
    if (!m_records.recording) return;
    for (const DrawOp& op : m_records.frame.ops) drawOp(m_records.frame, op, nullptr, 0);
    m_records.frame.clear();
    if (m_records.frameHistory != nullptr) m_records.frameHistory->known = false;
    m_records.recording = false;
    m_lastRedraw = RedrawReport{};
}

/**
 * Draws the frame's operations within the damage. Paint that covers a
 * rectangle opaquely does not depend on what lies under it, so there the
 * drawing starts with the last such operation.
 */
inline void Renderer::drawWithin(const Damage& damage) {
    const std::vector<DrawOp>& ops = m_records.frame.ops;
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
        drawOp(m_records.frame, ops[k], regions, count);
    }
}

/** Draws the recorded operations into the buffer: what differs from its last frame, or all of them. */
inline void Renderer::drawRecorded() {
    if (!m_records.recording) return;
    if (m_records.frame.ops.empty()) {
        // Nothing drawn: the buffer keeps its pixels, and what they were drawn from.
        m_lastRedraw = RedrawReport{Redraw::Partial, 0, 0};
        return;
    }
    FrameRecords::BufferHistory& history = *m_records.frameHistory;
    const bool exact = m_records.frame.ops.front().params.kind == DrawOp::Kind::Fill;
    Damage damage;
    const bool partial = exact && history.known &&
                         FrameRecords::findDamage(m_records.frame, history.list, framebufferBounds().pixels(), &damage);
    // The host's store serves, and keeps, the frames that are a function of their list and would
    // draw much of the buffer again.
    const bool costly = !partial || damage.pixels() > framebufferBounds().pixels() / StoredFrameShare;
    FrameStore* const store = exact && costly ? m_frameStore : nullptr;
    if (const void* kept = store != nullptr ? store->find(m_records.frame, getFramebufferSize()) : nullptr) {
        std::memcpy(m_display.buffer(), kept, getFramebufferSize());
        m_lastRedraw = RedrawReport{Redraw::Full, 0, 0};
    } else {
        if (partial) {
            drawWithin(damage);
            m_lastRedraw = RedrawReport{Redraw::Partial, damage.count(), damage.pixels()};
        } else {
            for (const DrawOp& op : m_records.frame.ops) drawOp(m_records.frame, op, nullptr, 0);
            m_lastRedraw = RedrawReport{Redraw::Full, 0, 0};
        }
        if (store != nullptr) store->keep(m_records.frame, m_display.buffer(), getFramebufferSize());
    }
    history.known = exact;
    std::swap(history.list, m_records.frame);
    m_records.frame.clear();
}

/* The switches: either one draws what is pending and forgets every buffer's history. */

/** Every frame drawn whole and pixel by pixel, the straightforward way: what the fast path must equal. */
inline void Renderer::setReferencePath(bool on) {
    stopRecording();
    m_records.forgetHistories();
    m_referencePath = on;
}

/** Off: every frame drawn whole, as the calls come. Takes effect with the next frame. */
inline void Renderer::setDamageTracking(bool on) {
    stopRecording();
    m_records.forgetHistories();
    m_damageTracking = on;
}

/** Draws what the frame has recorded so far; the buffer then holds it, as at the end of a frame. */
inline void Renderer::flush() { drawRecorded(); }

}  // namespace orvo::gfx
