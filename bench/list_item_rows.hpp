// A list item as the main screen has it, named by a text of any length, for the benchmarks of its
// text work: a 100-character name beside one of about a megabyte, in Latin or in ideographs.
#pragma once

#include <orvo.hpp>

#include <string>

#include "orvo_env.hpp"

namespace bench {

/** @p characters characters of Latin text, or of ideographs (200 distinct, which the glyph cache holds). */
inline std::string nameOf(size_t characters, bool ideographs) {
    static const std::string Words = "Extended controller profiles with per-game button layouts and ";
    std::string name;
    for (size_t i = 0; i < characters; i++) {
        if (!ideographs) {
            name += Words[i % Words.size()];
            continue;
        }
        const u32 cp = 0x4E00 + u32(i % 200) * 37;
        name += char(0xE0 | (cp >> 12));
        name += char(0x80 | ((cp >> 6) & 0x3F));
        name += char(0x80 | (cp & 0x3F));
    }
    return name;
}

/** Characters in about a megabyte: one byte each in Latin, three as ideographs. */
inline size_t megabyteOf(bool ideographs) { return ideographs ? (size_t(1) << 20) / 3 : size_t(1) << 20; }

/** A row of the main list's width with a value, drawn in a frame of its own through to the buffer. */
class Row {
public:
    explicit Row(const std::string& name) : m_item(name, "") {
        m_item.setBoundaries(35, 125, 363, 70);
        m_item.setValue("Off | \xEE\x82\x8B", false);
    }

    /** One frame, as the overlay draws it: recorded, then drawn where it differs from the last. */
    void frame() {
        orvo::gfx::Renderer& renderer = testsupport::renderer();
        renderer.fillScreen(orvo::Color(0xD000));
        m_item.draw(&renderer);
        renderer.flush();
    }

    /** A new value, as the main screen sets every twentieth frame, and the frame that lays the row out again. */
    void layoutFrame() {
        m_on = !m_on;
        m_item.setValue(m_on ? "On | \xEE\x82\x8B" : "Off | \xEE\x82\x8B", false);
        frame();
    }

    /** Focused and past the marquee's pause, so that it moves every frame. */
    void scrolling() {
        m_item.setFocused(true);
        for (int i = 0; i < 100; i++) frame();
    }

private:
    orvo::elm::ListItem m_item;
    bool m_on = false;
};

}  // namespace bench
