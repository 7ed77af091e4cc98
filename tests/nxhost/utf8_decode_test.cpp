// decode_utf8: lengths, code points and every kind of malformed sequence.
#include <gtest/gtest.h>
#include <switch.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

struct DecodeCase {
    const char* what;
    std::string bytes;
    // Counts the bytes of the sequence, without the padding the test adds.
    ssize_t length;   // -1: malformed
    uint32_t codePoint;
};

// The good rows sit on both edges of each length, such as 0x7F and 0x80 or 0x7FF and 0x800; the
// bad rows lie just beyond them. The NUL row needs the counted string constructor, because a plain
// literal would end at its first zero and give an empty string.
const DecodeCase Cases[] = {
    {"NUL", std::string(1, '\0'), 1, 0},
    {"ASCII", "A", 1, 0x41},
    {"highest one-byte", "\x7F", 1, 0x7F},
    {"lowest two-byte", "\xC2\x80", 2, 0x80},
    {"two-byte", "\xC3\xA9", 2, 0xE9},
    {"highest two-byte", "\xDF\xBF", 2, 0x7FF},
    {"lowest three-byte", "\xE0\xA0\x80", 3, 0x800},
    {"ellipsis", "\xE2\x80\xA6", 3, 0x2026},
    {"private use", "\xEE\x80\x96", 3, 0xE016},
    {"highest three-byte", "\xEF\xBF\xBF", 3, 0xFFFF},
    {"lowest four-byte", "\xF0\x90\x80\x80", 4, 0x10000},
    {"highest code point", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
    {"bytes after the sequence are not read into it", "\xC3\xA9\xC3", 2, 0xE9},

    {"stray continuation byte", "\x80", -1, 0},
    {"stray last continuation byte", "\xBF", -1, 0},
    {"overlong two-byte (C0)", "\xC0\x80", -1, 0},
    {"overlong two-byte (C1)", "\xC1\xBF", -1, 0},
    {"overlong three-byte", "\xE0\x9F\xBF", -1, 0},
    {"overlong four-byte", "\xF0\x8F\xBF\xBF", -1, 0},
    {"above U+10FFFF", "\xF4\x90\x80\x80", -1, 0},
    {"lead byte F5", "\xF5\x80\x80\x80", -1, 0},
    {"lead byte FF", "\xFF", -1, 0},
    {"ASCII where a continuation belongs", "\xC3\x41", -1, 0},
    {"lead byte where a continuation belongs", "\xE2\x80\xE2", -1, 0},
    {"last continuation missing in four-byte", "\xF0\x9F\x98\x41", -1, 0},
};

TEST(DecodeUtf8, Cases) {
    for (const DecodeCase& c : Cases) {
        // Four zero bytes follow each case, so a lead byte that promises more than the case holds
        // meets readable NULs, which are not continuation bytes.
        std::string buffer = c.bytes + std::string(4, '\0');
        uint32_t cp = 0xDEADBEEF;
        const ssize_t n = decode_utf8(&cp, reinterpret_cast<const uint8_t*>(buffer.data()));
        EXPECT_EQ(n, c.length) << c.what;
        // A malformed case says nothing about the code point, so its output is left unchecked.
        if (c.length > 0) {
            EXPECT_EQ(cp, c.codePoint) << c.what;
        }
    }
}

// A sequence cut short by the terminator at the very end of readable memory:
// the decoder stops at the NUL instead of reading the page behind it.
TEST(DecodeUtf8, TruncatedSequenceStopsAtTheTerminator) {
    // Protection works on whole pages, so the layout is built from the system's page size: one
    // readable page with one behind it that faults on any access.
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    void* mem = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    auto* base = static_cast<uint8_t*>(mem);
    ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);

    const std::string truncated[] = {"\xC3", "\xE2\x80", "\xF0\x9F", "\xF0\x9F\x98", "\xE2"};
    for (const std::string& t : truncated) {
        // Places the text so that its terminator is the last readable byte. For the two bytes E2
        // 80 the start is base + page - 3 and the NUL sits at base + page - 1; reading one byte
        // further would crash the test.
        uint8_t* at = base + page - (t.size() + 1);
        std::memcpy(at, t.data(), t.size());
        at[t.size()] = 0;
        uint32_t cp = 0;
        EXPECT_EQ(decode_utf8(&cp, at), -1) << t.size();
    }
    munmap(mem, 2 * page);
}

}  // namespace
