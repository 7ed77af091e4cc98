/*
 * Lays fonts out in shared memory and works out the order in which a language prefers them. place
 * writes a header and the font's bytes and returns the offset of the bytes, not of the header;
 * next takes that offset and the font's size and gives the following aligned position. languageOf
 * turns a packed language code into the text that priority compares.
 */
#include "nxserve/font_memory.hpp"

#include <switch.h>

#include <algorithm>
#include <cstring>

namespace nxserve::fontmem {

namespace {

// Shifts make the byte order independent of the host: 0x12345678 is stored as 12 34 56 78.
void bigEndian(std::uint8_t* out, std::uint32_t value) {
    out[0] = std::uint8_t(value >> 24);
    out[1] = std::uint8_t(value >> 16);
    out[2] = std::uint8_t(value >> 8);
    out[3] = std::uint8_t(value);
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

std::array<std::uint8_t, HeaderSize> header(std::uint32_t size) {
    std::array<std::uint8_t, HeaderSize> out{};
    bigEndian(out.data(), Magic);
    // XOR undoes itself, so a reader recovers the size by applying SizeKey again.
    bigEndian(out.data() + 4, size ^ SizeKey);
    return out;
}

std::optional<std::uint32_t> place(std::span<std::uint8_t> memory, std::size_t at, std::span<const std::uint8_t> font) {
    // The order of the tests keeps the unsigned subtractions from wrapping: each one runs only
    // after the test before it has shown there is enough room.
    if (at > memory.size() || memory.size() - at < HeaderSize || memory.size() - at - HeaderSize < font.size()) {
        return std::nullopt;
    }
    const auto head = header(std::uint32_t(font.size()));
    std::memcpy(memory.data() + at, head.data(), head.size());
    if (!font.empty()) std::memcpy(memory.data() + at + HeaderSize, font.data(), font.size());
    return std::uint32_t(at + HeaderSize);
}

// Rounds the end up to a multiple of 4: offset 8 with size 5 ends at 13 and gives 16, while size 8
// ends at 16 and stays there.
std::size_t next(std::uint32_t offset, std::uint32_t size) { return (std::size_t(offset) + size + 3) / 4 * 4; }

// The view points into code itself, so code must outlive it. A code that fills all eight bytes has
// no NUL and is returned whole.
std::string_view languageOf(const std::uint64_t& code) {
    const auto* bytes = reinterpret_cast<const char*>(&code);
    return std::string_view(bytes, std::find(bytes, bytes + sizeof code, '\0') - bytes);
}

std::vector<std::uint32_t> priority(std::string_view language) {
    std::vector<std::uint32_t> order;
    if (language == "zh-CN" || startsWith(language, "zh-Hans")) {
        order = {PlSharedFontType_ChineseSimplified, PlSharedFontType_ExtChineseSimplified};
    } else if (language == "zh-TW" || startsWith(language, "zh-Hant")) {
        order = {PlSharedFontType_ChineseTraditional};
    } else if (language == "ko") {
        order = {PlSharedFontType_KO};
    }
    // Appends the types not yet listed in numeric order, so each appears once; an unmatched
    // language gets plain numeric order.
    for (std::uint32_t type = 0; type < FontTypes; type++) {
        if (std::find(order.begin(), order.end(), type) == order.end()) order.push_back(type);
    }
    return order;
}

}  // namespace nxserve::fontmem
