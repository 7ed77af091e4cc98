// Every private-use character the program's sources use must be drawn by the
// symbol font, or the overlay would show the standard font's missing glyph.
#include <gtest/gtest.h>

#include <stb_truetype.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "nxhost/console.hpp"

namespace {

namespace fs = std::filesystem;

// Covers the private use area of the Basic Multilingual Plane, both ends included; the
// supplementary private-use planes do not count.
bool isPrivateUse(u32 cp) { return cp >= 0xE000 && cp <= 0xF8FF; }

// Callers check the digits with isHex first, since std::stoul throws when it finds no digit to
// convert.
u32 hexValue(const std::string& s, size_t pos, size_t len) { return u32(std::stoul(s.substr(pos, len), nullptr, 16)); }

// An escape cut short by the end of the text yields false, so a truncated one is skipped.
bool isHex(const std::string& s, size_t pos, size_t len) {
    if (pos + len > s.size()) return false;
    for (size_t i = pos; i < pos + len; i++)
        if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

/** Private-use characters in a source text: raw UTF-8, \uXXXX escapes, and \xEE\x..\x.. triples. */
std::set<u32> privateUseIn(const std::string& text) {
    std::set<u32> out;
    // Stepping one byte even after a match is harmless: UTF-8 continuation bytes are below 0xC0,
    // so none is taken for a lead byte.
    for (size_t i = 0; i < text.size(); i++) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == 0xEE || c == 0xEF) {
            if (i + 2 < text.size()) {
                // For example EE 83 A0 gives 0xE000 + (0x03 << 6) + 0x20 = U+E0E0. Lead byte EF
                // reaches U+FFFF, hence the range check after it.
                const u32 cp = ((c & 0x0Fu) << 12) | ((u32(static_cast<unsigned char>(text[i + 1])) & 0x3F) << 6) |
                               (u32(static_cast<unsigned char>(text[i + 2])) & 0x3F);
                if (isPrivateUse(cp)) out.insert(cp);
            }
        } else if (c == '\\' && i + 1 < text.size() && text[i + 1] == 'u' && isHex(text, i + 2, 4)) {
            const u32 cp = hexValue(text, i + 2, 4);
            // The order of the tests matters: each one that succeeds proves the text long enough
            // for the next compare, which throws when its start lies past the end.
            if (isPrivateUse(cp)) out.insert(cp);
        } else if (c == '\\' && text.compare(i, 4, "\\xEE") == 0 && text.compare(i + 4, 2, "\\x") == 0 &&
                   isHex(text, i + 6, 2) && text.compare(i + 8, 2, "\\x") == 0 && isHex(text, i + 10, 2)) {
            const u32 cp = (0xEu << 12) | ((hexValue(text, i + 6, 2) & 0x3F) << 6) | (hexValue(text, i + 10, 2) & 0x3F);
            if (isPrivateUse(cp)) out.insert(cp);
        }
    }
    return out;
}

TEST(SymbolFont, HasEveryPrivateUseCharacterOfTheSources) {
    const fs::path root = VELKOR_SOURCE_DIR;
    std::set<u32> used;
    for (const char* dir : {"source", "include", "libs/liborvo/include"}) {
        // The directory iterator would throw on a missing directory.
        if (!fs::exists(root / dir)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / dir)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)), {});
            for (u32 cp : privateUseIn(text)) used.insert(cp);
        }
    }
    // The characters the overlay's texts and key table are made of, whatever the sources hold today.
    for (u32 cp : {0xE016u, 0xE079u, 0xE07Au, 0xE07Bu, 0xE07Cu, 0xE08Au, 0xE08Bu, 0xE098u, 0xE0A0u, 0xE0A1u,
                   0xE0A2u, 0xE0A3u, 0xE0A4u, 0xE0A5u, 0xE0A6u, 0xE0A7u, 0xE0A8u, 0xE0A9u, 0xE0B5u, 0xE0B6u,
                   0xE0E0u, 0xE0E1u, 0xE0E3u, 0xE0F4u, 0xE150u}) {
        used.insert(cp);
    }

    std::ifstream in(nxhost::defaultFontFiles().symbol, std::ios::binary);
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), {});
    // A file that cannot be opened also leaves the data empty, and stb_truetype must not be given
    // an empty buffer, as it takes no length.
    ASSERT_FALSE(data.empty()) << nxhost::defaultFontFiles().symbol;
    stbtt_fontinfo font;
    ASSERT_TRUE(stbtt_InitFont(&font, data.data(), stbtt_GetFontOffsetForIndex(data.data(), 0)));
    // Glyph index 0 means the font lacks the character. EXPECT lets one run report every missing
    // one.
    for (u32 cp : used) EXPECT_NE(stbtt_FindGlyphIndex(&font, int(cp)), 0) << std::hex << "U+" << cp;
}

}  // namespace
