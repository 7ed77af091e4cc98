// The glyph cache: glyphs rasterised once and kept within a bound in bytes, the oldest dropped first.
#pragma once

#include <stb_truetype.h>
#include <switch.h>

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <utility>

#include "orvo/gfx/painter.hpp"

namespace orvo::gfx {

/** A code point's glyph at one size: its font, metrics and coverage bitmap (null if it has no pixels). */
struct Glyph {
    stbtt_fontinfo* currFont;
    float currFontSize;
    s32 bounds[4];
    s32 xAdvance;
    u8* glyphBmp;
    s32 width, height;
};

/** What the painter draws of @p glyph. */
inline Coverage coverageOf(const Glyph& glyph) { return {glyph.glyphBmp, glyph.width, glyph.height}; }

/**
 * The glyph cache: every glyph drawn or measured, with its bitmap, up to a
 * bound in bytes (the bitmaps and the records' own cost). Past it the
 * glyphs used longest ago go first, bitmaps freed; one needed again is
 * rasterised again, the same. The glyphs looked up last are found again
 * without hashing, and a look-up only stamps the glyph with its turn.
 *
 * A glyph found or inserted stays until the next insert, which may drop
 * any other: no caller holds one longer.
 */
class GlyphCache {
public:
    /*
     * Screens of Latin text need under a hundred glyphs (some 20 KiB with their records), a
     * thousand distinct ideographs at the list's size about 400 KiB: the bound holds some 2,600
     * of them, far more than a screen shows, and keeps the cache to a quarter of an overlay's
     * heap whatever the card holds.
     */
    static constexpr size_t DefaultLimit = size_t(1) << 20;

    GlyphCache() = default;
    GlyphCache(const GlyphCache&) = delete;
    GlyphCache& operator=(const GlyphCache&) = delete;
    ~GlyphCache() { clear(); }

    /** The glyph under @p key, now the one used last; or null. */
    const Glyph* find(u64 key) {
        Recent& recent = m_recent[slotOf(key)];
        Entry* entry = recent.entry;
        if (entry == nullptr || recent.key != key) {
            const auto it = m_entries.find(key);
            if (it == m_entries.end()) return nullptr;
            entry = &it->second;
            recent = {key, entry};
        }
        entry->lastUse = ++m_uses;
        return &entry->glyph;
    }

    /** Takes @p glyph (and its bitmap) under a key not cached; then drops the oldest others while over the bound. */
    const Glyph* insert(u64 key, const Glyph& glyph) {
        Entry* entry = &m_entries.emplace(key, Entry{glyph, ++m_uses}).first->second;
        m_bitmapBytes += bitmapBytes(glyph);
        m_recent[slotOf(key)] = {key, entry};
        trim(entry);
        return &entry->glyph;
    }

    /** Drops every glyph. */
    void clear() {
        for (auto& [key, entry] : m_entries) stbtt_FreeBitmap(entry.glyph.glyphBmp, nullptr);
        m_entries.clear();
        m_bitmapBytes = 0;
        std::fill(std::begin(m_recent), std::end(m_recent), Recent{});
        m_candidates = m_nextCandidate = 0;
    }

    /** A new bound, kept at once; SIZE_MAX keeps every glyph. */
    void setLimit(size_t bytes) {
        m_limit = bytes;
        trim(nullptr);
    }
    size_t limit() const { return m_limit; }

    /** What the bound counts: the bitmaps, the map's nodes and its buckets. */
    size_t bytes() const {
        return m_bitmapBytes + m_entries.size() * RecordBytes + m_entries.bucket_count() * sizeof(void*);
    }
    size_t size() const { return m_entries.size(); }
    size_t bitmapBytes() const { return m_bitmapBytes; }
    u64 evictions() const { return m_evictions; }

private:
    struct Entry {
        Glyph glyph;
        u64 lastUse;  ///< the turn of its last look-up
    };
    struct Recent {
        u64 key;
        Entry* entry;  // the map's nodes stay where they are
    };
    struct Candidate {
        u64 lastUse, key;
        bool operator<(const Candidate& o) const { return lastUse < o.lastUse; }
    };
    static constexpr u32 RecentSlots = 256;
    static constexpr u32 CandidateCount = 32;
    /** A node of the map: its link and the key with the entry. */
    static constexpr size_t RecordBytes = sizeof(void*) + sizeof(std::pair<const u64, Entry>);

    static u32 slotOf(u64 key) { return u32((key * 0x9E3779B97F4A7C15) >> 56); }
    static size_t bitmapBytes(const Glyph& glyph) {
        return glyph.glyphBmp != nullptr ? size_t(glyph.width) * size_t(glyph.height) : 0;
    }

    /**
     * Drops the glyphs used longest ago, never @p keep, until the cache is
     * within its bound. They are taken from the oldest few, found in one
     * pass: a candidate looked up since is passed over, and every glyph left
     * out of the pass was younger than all of them and has only grown
     * younger, so the rest stay the oldest until they run out.
     */
    void trim(const Entry* keep) {
        while (bytes() > m_limit && m_entries.size() > (keep != nullptr ? 1 : 0)) {
            if (m_nextCandidate == m_candidates) findOldest(keep);
            const Candidate c = m_candidate[m_nextCandidate++];
            const auto it = m_entries.find(c.key);
            if (it == m_entries.end() || it->second.lastUse != c.lastUse) continue;
            Recent& recent = m_recent[slotOf(c.key)];
            if (recent.entry == &it->second) recent = {};
            m_bitmapBytes -= bitmapBytes(it->second.glyph);
            stbtt_FreeBitmap(it->second.glyph.glyphBmp, nullptr);
            m_entries.erase(it);
            m_evictions++;
        }
    }

    /** The candidates: the oldest glyphs but @p keep, oldest first. */
    void findOldest(const Entry* keep) {
        // A heap with the youngest of the oldest so far on top.
        u32 n = 0;
        for (const auto& [key, entry] : m_entries) {
            if (&entry == keep) continue;
            const Candidate c{entry.lastUse, key};
            if (n < CandidateCount) {
                m_candidate[n++] = c;
                std::push_heap(m_candidate, m_candidate + n);
            } else if (c < m_candidate[0]) {
                std::pop_heap(m_candidate, m_candidate + n);
                m_candidate[n - 1] = c;
                std::push_heap(m_candidate, m_candidate + n);
            }
        }
        std::sort_heap(m_candidate, m_candidate + n);
        m_candidates = n;
        m_nextCandidate = 0;
    }

    Recent m_recent[RecentSlots]{};
    std::unordered_map<u64, Entry> m_entries;
    Candidate m_candidate[CandidateCount]{};
    u32 m_candidates = 0, m_nextCandidate = 0;
    u64 m_uses = 0;
    size_t m_bitmapBytes = 0;
    size_t m_limit = DefaultLimit;
    u64 m_evictions = 0;
};

}  // namespace orvo::gfx
