// The loader refuses a malformed binary with what is wrong, reading nothing past the file.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "nxemu/loader.hpp"

namespace {

// A file that can't be opened gives an empty vector and no error of its own, so a caller has to
// check for that.
std::vector<u8> fixtureBytes(const std::string& name) {
    std::ifstream in(std::string(EMU_FIXTURES) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// memcpy lets a field sit at any offset without an aligned access. The value goes in host byte
// order and nothing checks bounds: at + 4 must not exceed the vector's size.
void put32(std::vector<u8>& b, size_t at, u32 v) { std::memcpy(b.data() + at, &v, 4); }
void put16(std::vector<u8>& b, size_t at, u16 v) { std::memcpy(b.data() + at, &v, 2); }
u32 get32(const std::vector<u8>& b, size_t at) {
    u32 v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

TEST(Loader, MapsAnNroAsTheLoaderDoes) {
    std::string error;
    const auto image = nxemu::parseImage(fixtureBytes("startup.nro"), &error);
    ASSERT_TRUE(image) << error;
    ASSERT_EQ(image->segments.size(), 3u);
    EXPECT_STREQ(image->format, "NRO");
    EXPECT_EQ(image->segments[0].permission, u32(nxemu::PermReadExecute));
    EXPECT_EQ(image->segments[1].permission, u32(nxemu::PermRead));
    EXPECT_EQ(image->segments[2].permission, u32(nxemu::PermReadWrite));
    // The bss follows the data in the data segment's memory.
    EXPECT_GE(image->segments[2].memorySize, image->segments[2].bytes.size());
    // The image ends where the last segment's memory does, bss included, not where its file bytes
    // stop.
    EXPECT_EQ(image->size, image->segments[2].offset + image->segments[2].memorySize);
}

TEST(Loader, MapsTheLinkedElf) {
    std::string error;
    const auto image = nxemu::parseImage(fixtureBytes("startup.elf"), &error);
    ASSERT_TRUE(image) << error;
    EXPECT_STREQ(image->format, "ELF");
    EXPECT_EQ(image->segments.front().permission, u32(nxemu::PermReadExecute));
}

// One way to damage a good fixture. The name becomes part of the test's name, so it must be unique
// and hold only letters, digits or underscores; the error is a fragment to be found in the
// message, not the whole of it.
struct Malformed {
    const char* name;
    const char* file;
    std::function<void(std::vector<u8>&)> spoil;
    const char* error;
};

class LoaderRefuses : public testing::TestWithParam<Malformed> {};

TEST_P(LoaderRefuses, NamingWhatIsWrong) {
    const Malformed& m = GetParam();
    std::vector<u8> bytes = fixtureBytes(m.file);
    // A missing fixture must stop here: the Empty case would otherwise pass without one, and other
    // cases would index into an empty vector.
    ASSERT_FALSE(bytes.empty());
    m.spoil(bytes);
    // A copy of exactly the file's size, so that a read past it is the sanitizer's to see.
    std::vector<u8> exact(bytes.begin(), bytes.end());
    std::string error;
    EXPECT_FALSE(nxemu::parseImage(exact, &error));
    EXPECT_NE(error.find(m.error), std::string::npos) << error;
}

// Each case alters a sound fixture in one place, so that the check it names is the one reached.
// ElfNotPie writes ELF type 2, a fixed-address executable, and ElfOtherCpu writes machine 62,
// which is x86-64. ElfHeadersPastTheFile replaces just the low half of the 64-bit program header
// offset. BssTooLarge takes a size near the 32-bit limit: adding 0x1000 to 0xFFFFF000 in 32 bits
// would wrap to 0, so a sum that wraps could look small enough.
INSTANTIATE_TEST_SUITE_P(
    Files, LoaderRefuses,
    testing::Values(
        Malformed{"Empty", "startup.nro", [](auto& b) { b.clear(); }, "neither an ELF nor an NRO"},
        Malformed{"HeaderCut", "startup.nro", [](auto& b) { b.resize(0x40); }, "header ends at 0x80"},
        Malformed{"ImagePastTheFile", "startup.nro", [](auto& b) { b.resize(get32(b, 0x18) - 0x1000); },
                  "is not within the file"},
        Malformed{"SegmentUnaligned", "startup.nro", [](auto& b) { put32(b, 0x24, get32(b, 0x24) + 4); },
                  "text segment"},
        Malformed{"SegmentsApart", "startup.nro", [](auto& b) { put32(b, 0x28, get32(b, 0x28) + 0x1000); },
                  "ro segment starts at"},
        Malformed{"SegmentPastTheImage", "startup.nro", [](auto& b) { put32(b, 0x34, get32(b, 0x34) + 0x100000); },
                  "past the image's end"},
        Malformed{"BssTooLarge", "startup.nro", [](auto& b) { put32(b, 0x38, 0xFFFFF000); }, "bss"},
        Malformed{"ModuleHeaderOutside", "startup.nro", [](auto& b) { put32(b, 4, 0xFFFFFF00); },
                  "module header's offset"},
        Malformed{"ModuleHeaderWithoutMagic", "startup.nro", [](auto& b) { b[get32(b, 4)] = 'X'; }, "lacks its magic"},
        Malformed{"ElfCut", "startup.elf", [](auto& b) { b.resize(0x20); }, "ELF header ends"},
        Malformed{"ElfNotPie", "startup.elf", [](auto& b) { put16(b, 0x10, 2); }, "position-independent"},
        Malformed{"ElfOtherCpu", "startup.elf", [](auto& b) { put16(b, 0x12, 62); }, "64-bit ARM"},
        Malformed{"ElfHeadersPastTheFile", "startup.elf", [](auto& b) { put32(b, 0x20, 0xFFFFFF00); },
                  "program headers are not within the file"},
        Malformed{"ElfContentsCut", "startup.elf", [](auto& b) { b.resize(0x1000); }, "not within the file"}),
    [](const testing::TestParamInfo<Malformed>& paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace
