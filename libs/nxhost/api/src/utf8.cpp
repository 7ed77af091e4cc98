// UTF-8 decoding, one sequence at a time.
#include <switch/utf.h>

namespace {

bool isContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

// Each continuation byte is checked before the next one is read, so a
// sequence cut short by a NUL terminator never reads past it.
extern "C" ssize_t decode_utf8(uint32_t* out, const uint8_t* in) {
    const uint8_t lead = in[0];
    if (lead < 0x80) {
        *out = lead;
        return 1;
    }

    // Lead bytes: 0xC2-0xDF two bytes, 0xE0-0xEF three, 0xF0-0xF4 four. A
    // continuation byte cannot lead; 0xC0 and 0xC1 only begin overlong forms;
    // above 0xF4 every sequence is beyond U+10FFFF.
    ssize_t length = 0;
    uint32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
    } else {
        return -1;
    }

    for (ssize_t i = 1; i < length; i++) {
        const uint8_t b = in[i];
        if (!isContinuation(b)) return -1;
        // The second byte alone tells an overlong form or one beyond U+10FFFF.
        if (i == 1) {
            if (lead == 0xE0 && b < 0xA0) return -1;
            if (lead == 0xF0 && b < 0x90) return -1;
            if (lead == 0xF4 && b > 0x8F) return -1;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    *out = cp;
    return length;
}
