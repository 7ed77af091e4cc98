/*
 * Makes text from the card fit for a terminal and lines it up in columns. printableText copies
 * printable ASCII and the sequences sequenceLength accepts, and escapes other bytes one at a time,
 * resuming at the very next byte. textColumns and tableCell count code points, not display widths,
 * so they expect text already escaped.
 */
#include "velkorhost/printable_text.hpp"

#include <cstdio>

namespace velkorhost {

namespace {

/** The length of the UTF-8 sequence at @p i, or 0 when it is not one. */
size_t sequenceLength(std::string_view text, size_t i) {
    const unsigned char lead = text[i];
    size_t length = 0;
    unsigned min = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, min = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    // Keeps the payload bits of the lead byte: the mask is 0x1F for length 2, 0x0F for 3 and 0x07
    // for 4.
    unsigned codePoint = lead & (0x3F >> (length - 1));
    for (size_t k = 1; k < length; k++) {
        const unsigned char c = text[i + k];
        if ((c & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (c & 0x3F);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    // A value below min was written longer than needed: E0 80 AF decodes to 0x2F, under 0x800.
    if (codePoint < min || codePoint > 0x10FFFF || surrogate) return 0;
    // C1 controls are as unsafe as C0 ones.
    if (codePoint < 0xA0) return 0;
    return length;
}

}  // namespace

std::string printableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = text[i];
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
            i++;
            continue;
        }
        if (const size_t length = c >= 0x80 ? sequenceLength(text, i) : 0; length > 0) {
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        // Backslash, x, two digits and the terminating null.
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
        out += escaped;
        i++;
    }
    return out;
}

size_t textColumns(std::string_view text) {
    size_t columns = 0;
    for (const char c : text) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return columns;
}

std::string tableCell(const std::string& text, size_t columns) {
    const size_t used = textColumns(text);
    return text + std::string(columns > used ? columns - used : 0, ' ') + "  ";
}

}  // namespace velkorhost
