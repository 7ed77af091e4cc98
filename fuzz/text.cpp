// Text: any bytes as a UTF-8 string, decoded, measured, drawn and shortened.
// The first bytes choose the size, the position, the width limit and a clip;
// the rest is the text. Decoding never reads past the terminator (the text
// sits in an allocation of exactly its size plus the NUL), measuring changes
// no pixel and gives what drawing gives, and a shortened text is a prefix of
// the text, whole characters cut where their measured width reaches the
// limit, followed by the ellipsis.
#include <orvo.hpp>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "orvo_env.hpp"

namespace {

using orvo::Color;
using orvo::gfx::Renderer;

/* The sizes the overlay draws at; 0 and a negative size only measure. */
constexpr float FontSizes[8] = {15, 15, 20, 23, -23, 25, 90, 0};
constexpr size_t ControlBytes = 9;
const std::string Ellipsis = "\xE2\x80\xA6";

bool continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

/** The length of the well-formed sequence at @p in by the code point's range; -1 when malformed. */
ssize_t referenceLength(const uint8_t* in, uint32_t* cp) {
    const uint8_t lead = in[0];
    ssize_t length;
    uint32_t lowest;
    if (lead < 0x80) {
        *cp = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, lowest = 0x80, *cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, lowest = 0x800, *cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, lowest = 0x10000, *cp = lead & 0x07;
    } else {
        return -1;
    }
    for (ssize_t i = 1; i < length; i++) {
        if (!continuation(in[i])) return -1;
        *cp = (*cp << 6) | (in[i] & 0x3F);
    }
    if (*cp < lowest || *cp > 0x10FFFF) return -1;
    return length;
}

s16 s16At(const uint8_t* p) { return s16(u16(p[0] | (p[1] << 8))); }

/** The whole framebuffer being drawn into, in a buffer kept for the run. */
const std::vector<u8>& framebufferCopy(Renderer& renderer) {
    static std::vector<u8> copy(renderer.getFramebufferSize());
    std::memcpy(copy.data(), renderer.getCurrentFramebuffer(), copy.size());
    return copy;
}

bool framebufferIs(Renderer& renderer, const std::vector<u8>& copy) {
    return std::memcmp(renderer.getCurrentFramebuffer(), copy.data(), copy.size()) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Renderer& renderer = [] () -> Renderer& {
        Renderer& r = testsupport::renderer();
        r.startFrame();  // one frame, drawn into for the whole run
        return r;
    }();

    // Control bytes, zero when the input is shorter.
    uint8_t control[ControlBytes] = {};
    const size_t controlSize = std::min(size, ControlBytes);
    if (controlSize > 0) std::memcpy(control, data, controlSize);
    const float fontSize = FontSizes[control[0] & 7];
    const bool monospace = control[0] & 8;
    const bool clip = control[0] & 16;
    const s32 x = s16At(control + 1) % 1024, y = s16At(control + 3) % 1024;
    const ssize_t maxWidth = control[5] & 0x80 ? 0 : control[5] * 4;
    const s32 maxLength = s16At(control + 6);
    const Color color(control[8] | 0xF000);  // opaque

    // The text in an allocation of its own size plus the terminator.
    const size_t n = size - controlSize;
    std::unique_ptr<char[]> text(new char[n + 1]);
    if (n > 0) std::memcpy(text.get(), data + controlSize, n);
    text[n] = '\0';
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.get());

    // Decoding at every offset agrees with the code point ranges and stays before the NUL.
    for (size_t i = 0; i < n; i++) {
        uint32_t cp = 0, expectedCp = 0;
        const ssize_t length = decode_utf8(&cp, bytes + i);
        const ssize_t expected = referenceLength(bytes + i, &expectedCp);
        FUZZ_CHECK(length == expected);
        if (length > 0) {
            FUZZ_CHECK(cp == expectedCp);
            FUZZ_CHECK(i + size_t(length) <= n);
        }
    }

    // Measuring touches no pixel and gives what drawing gives.
    if (clip) renderer.enableScissoring(s16At(control + 1) / 64, s16At(control + 3) / 64, control[6], control[7]);
    const std::vector<u8>& before = framebufferCopy(renderer);
    const auto measured = renderer.drawString(text.get(), monospace, 0, 0, fontSize, Color(0x0FFF), maxWidth);
    FUZZ_CHECK(framebufferIs(renderer, before));
    const auto drawn = renderer.drawString(text.get(), monospace, x, y, fontSize, color, maxWidth);
    FUZZ_CHECK(drawn == measured);
    if (clip) renderer.disableScissoring();

    // Shortening, on the whole text with any NULs inside it, as a list item's text may hold.
    const std::string whole(text.get(), n);
    const std::string shortened = renderer.limitStringLength(whole, monospace, fontSize, maxLength);
    if (whole.size() < 2) {
        FUZZ_CHECK(shortened == whole);
    } else {
        FUZZ_CHECK(shortened.size() >= Ellipsis.size());
        const size_t kept = shortened.size() - Ellipsis.size();
        FUZZ_CHECK(shortened.compare(kept, Ellipsis.size(), Ellipsis) == 0);
        FUZZ_CHECK(kept < whole.size() && whole.compare(0, kept, shortened, 0, kept) == 0);
        // The part kept is whole characters.
        size_t pos = 0;
        while (pos < kept) {
            uint32_t cp = 0;
            const ssize_t length = decode_utf8(&cp, reinterpret_cast<const uint8_t*>(whole.c_str()) + pos);
            FUZZ_CHECK(length > 0);
            pos += size_t(length);
        }
        FUZZ_CHECK(pos == kept);
        // Measured as drawing measures (one line, no NUL; a negative size runs the pen backwards, which
        // drawing's width does not show): what is kept was short of the limit, and the character cut
        // off reached it, unless the text ended or broke right after that character.
        const auto oneLine = [](const std::string& s) { return s.find_first_of(std::string("\n\0", 2)) == s.npos; };
        const auto width = [&](const std::string& s) {
            return s64(s32(renderer.drawString(s.c_str(), monospace, 0, 0, fontSize, Color(0x0FFF)).first));
        };
        uint32_t cut = 0;
        const ssize_t cutLength = decode_utf8(&cut, reinterpret_cast<const uint8_t*>(whole.c_str()) + kept);
        const size_t next = kept + size_t(std::max<ssize_t>(cutLength, 0));
        const std::string upToCut = whole.substr(0, next);
        if (fontSize >= 0 && oneLine(upToCut)) {
            if (kept > 0) FUZZ_CHECK(width(whole.substr(0, kept)) < maxLength);
            if (cutLength > 0 && next < whole.size() && whole[next] != '\n' && whole[next] != '\0') {
                FUZZ_CHECK(width(upToCut) >= maxLength);
            }
        }
    }
    return 0;
}
