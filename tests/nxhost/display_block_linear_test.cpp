// The block-linear pixel layout of the framebuffers.
#include <gtest/gtest.h>

#include <vector>

#include "nxhost/block_linear.hpp"

namespace {

using nxhost::blockLinearOffset;

struct OffsetCase {
    u32 x, y, pixelIndex;  // index in 2-byte pixels: the byte offset / 2
};

// A 448-pixel-wide buffer: 14 blocks of 32 x 128 pixels per block row.
constexpr OffsetCase Cases[] = {
    {0, 0, 0},       {1, 0, 1},        {0, 1, 8},      {8, 0, 16},
    {16, 0, 128},    {0, 8, 256},      {32, 0, 4096},  {0, 128, 57344},
    {447, 719, 342527},  // last visible pixel
    {447, 767, 344063},  // last slot of the padding rows: the buffer's end
};

constexpr bool allCasesHold() {
    for (const OffsetCase& c : Cases) {
        if (blockLinearOffset(c.x, c.y, 448) != c.pixelIndex * 2) return false;
    }
    return true;
}
static_assert(allCasesHold());

// Every slot of the 448 x 768 buffer is reached by exactly one pixel: no two
// pixels share memory and nothing lands past the 688,128 bytes.
TEST(BlockLinear, MapsThePaddedBufferOntoItselfOneToOne) {
    constexpr u32 Width = 448, Height = 768, Size = 688128;
    std::vector<u8> seen(Size / 2, 0);
    for (u32 y = 0; y < Height; y++) {
        for (u32 x = 0; x < Width; x++) {
            const u32 offset = blockLinearOffset(x, y, Width);
            ASSERT_EQ(offset % 2, 0u);
            ASSERT_LT(offset, Size) << x << "," << y;
            ASSERT_EQ(seen[offset / 2]++, 0) << "slot reached twice at " << x << "," << y;
        }
    }
}

}  // namespace
