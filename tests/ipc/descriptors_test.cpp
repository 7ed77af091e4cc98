// Each packing against words worked out by hand from the documented bit layout, both ways; the
// values use every field at once so that a field shifted onto its neighbour shows.
#include <nxipc/descriptors.hpp>

#include <gtest/gtest.h>

namespace {

using namespace nxipc;

TEST(Descriptors, HeaderWords) {
    struct Case {
        Header header;
        std::array<std::uint32_t, 2> words;
    };
    const Case cases[] = {
        // type 4, one X, one B, 8 data words, handle descriptor: 4 | 1 << 16 | 1 << 24; 8 | 1 << 31
        {{4, 1, 0, 1, 0, 8, 0, 0, true}, {0x01010004, 0x80000008}},
        // TIPC command 1 (type 17), two data words, nothing else
        {{17, 0, 0, 0, 0, 2, 0, 0, false}, {0x00000011, 0x00000002}},
        // one C descriptor (mode 3) after 12 data words: 12 | 3 << 10
        {{4, 1, 1, 1, 0, 12, 3, 0, false}, {0x01110004, 0x00000c0c}},
        // every field at its widest; bits 14-19 of word 1 stay zero
        {{0xffff, 15, 15, 15, 15, 1023, 15, 0x7ff, true}, {0xffffffff, 0xfff03fff}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(packHeader(c.header), c.words) << std::hex << c.words[0];
        EXPECT_EQ(unpackHeader(c.words), c.header) << std::hex << c.words[0];
    }
}

TEST(Descriptors, HandleHeaderWord) {
    const std::pair<HandleHeader, std::uint32_t> cases[] = {
        {{true, 0, 0}, 0x01},
        {{false, 2, 0}, 0x04},   // copies at bit 1
        {{false, 0, 1}, 0x20},   // moves at bit 5
        {{true, 15, 15}, 0x1ff},
    };
    for (const auto& [header, word] : cases) {
        EXPECT_EQ(packHandleHeader(header), word);
        EXPECT_EQ(unpackHandleHeader(word), header);
    }
}

TEST(Descriptors, PointerWords) {
    const std::pair<PointerDescriptor, std::array<std::uint32_t, 2>> cases[] = {
        // address bits 36-41 (0x2a) at 6, bits 32-35 (9) at 12, size 0x300 at 16, index 5
        {{0x2a9deadbeef, 0x300, 5}, {0x03009a85, 0xdeadbeef}},
        // a path of 0x301 bytes at 0x8_1234_5670, index 0
        {{0x812345670, 0x301, 0}, {0x03018000, 0x12345670}},
        {{0x3ffffffffff, 0xffff, 63}, {0xffffffff, 0xffffffff}},
    };
    for (const auto& [pointer, words] : cases) {
        EXPECT_EQ(packPointer(pointer), words) << std::hex << pointer.address;
        EXPECT_EQ(unpackPointer(words), pointer) << std::hex << pointer.address;
    }
}

TEST(Descriptors, MapWords) {
    const std::pair<MapDescriptor, std::array<std::uint32_t, 3>> cases[] = {
        // size low, address low; mode 3 | address bits 36-57 (0x123456) << 2 | size bits 32-35 (0xa)
        // << 24 | address bits 32-35 (7) << 28
        {{0x0123456789abcdef, 0xa12345678, MapMode::NonDevice}, {0x12345678, 0x89abcdef, 0x7a48d15b}},
        // a read buffer of 0x4000 bytes at 0x3_0000_1000, non-secure
        {{0x300001000, 0x4000, MapMode::NonSecure}, {0x00004000, 0x00001000, 0x30000001}},
        {{0, 0, MapMode::Normal}, {0, 0, 0}},
        {{0x3ffffffffffffff, 0xfffffffff, MapMode::NonDevice}, {0xffffffff, 0xffffffff, 0xffffffff}},
    };
    for (const auto& [map, words] : cases) {
        EXPECT_EQ(packMap(map), words) << std::hex << map.address;
        EXPECT_EQ(unpackMap(words), map) << std::hex << map.address;
    }
}

TEST(Descriptors, ReceiveWords) {
    const std::pair<ReceiveDescriptor, std::array<std::uint32_t, 2>> cases[] = {
        // address low; address bits 32-47 | size << 16
        {{0xbeef00001000, 0x1000}, {0x00001000, 0x1000beef}},
        {{0x20000, 0x200}, {0x00020000, 0x02000000}},
        {{0xffffffffffff, 0xffff}, {0xffffffff, 0xffffffff}},
    };
    for (const auto& [receive, words] : cases) {
        EXPECT_EQ(packReceive(receive), words) << std::hex << receive.address;
        EXPECT_EQ(unpackReceive(words), receive) << std::hex << receive.address;
    }
}

}  // namespace
