// Reading a picture within bounds: what the file is and how large, what its header and its chunks
// claim, how far its image data inflates, all before the decoder makes a buffer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "nxhost/screenshot.hpp"
#include "png_bytes.hpp"
#include "temp_dir.hpp"

namespace {

using nxhost::Image;
using testsupport::deflated;
using testsupport::greyPng;
using testsupport::pngChunk;
using testsupport::pngFile;
using testsupport::pngHeader;

std::optional<Image> decode(const std::string& bytes, std::string* error) {
    return nxhost::decodePng(reinterpret_cast<const u8*>(bytes.data()), bytes.size(), error);
}

/** Rows of @p width grey bytes of 0x80 behind filter 0: the image data of as many rows. */
std::string greyRows(u32 width, u32 rows) {
    std::string raw;
    for (u32 r = 0; r < rows; r++) raw += std::string(1, '\0') + std::string(width, '\x80');
    return raw;
}

TEST(PngReader, FilesThatAreNoPictureFileAreRefusedBeforeTheyAreRead) {
    testsupport::TempDir dir;
    const std::filesystem::path pictures = dir.mkdir("pictures");
    const std::filesystem::path pipe = dir.path() / "pipe.png";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Sparse: it takes no room, and would be read whole today.
    const std::filesystem::path huge = dir.write("huge.png");
    ASSERT_EQ(truncate(huge.c_str(), off_t(nxhost::PictureFileLimit + 1)), 0);
    struct Case {
        std::filesystem::path file;
        const char* says;
    } cases[] = {
        {pictures, "a directory, not a picture file"},
        {"/dev/zero", "a character device, not a picture file"},
        {pipe, "a named pipe, not a picture file"},  // nothing waits for a writer
        {huge, "67108865 bytes, more than the 67108864 (64 MiB) a picture file may have"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(nxhost::pictureFileUnfit(c.file), c.says) << c.file;
        std::string error;
        EXPECT_FALSE(nxhost::readPng(c.file, &error)) << c.file;
        EXPECT_EQ(error, "cannot read " + c.file.string() + ": " + c.says);
    }

    // At the bound a file is read, and then judged by its bytes.
    const std::filesystem::path largest = dir.write("largest.png");
    ASSERT_EQ(truncate(largest.c_str(), off_t(nxhost::PictureFileLimit)), 0);
    EXPECT_EQ(nxhost::pictureFileUnfit(largest), std::nullopt);
    std::string error;
    EXPECT_FALSE(nxhost::readPng(largest, &error));
    EXPECT_EQ(error.find("bytes, more than"), std::string::npos) << error;
    // What cannot be looked at is left to the reading, which says why.
    EXPECT_EQ(nxhost::pictureFileUnfit(dir.path() / "missing.png"), std::nullopt);
}

// Each would have the decoder reserve what the bytes claim: gigabytes for the first three.
TEST(PngReader, WhatThePictureClaimsIsCheckedBeforeAnythingIsDecoded) {
    const std::string header1x1 = pngHeader(1, 1);
    const std::string stored = std::string("\x78\x01\x01\x05\x00\x05\x00", 7) + "abcde";  // NLEN should be ~5
    struct Case {
        const char* what;
        std::string bytes;
        const char* says;
    } cases[] = {
        {"30000 x 30000 grey", pngFile(pngHeader(30000, 30000) + pngChunk("IDAT", deflated(greyRows(30000, 1)))),
         "30000 x 30000 pixels, more than the 3840 x 2160 (8294400) a picture may have"},
        {"one row past the bound", pngFile(pngHeader(3840, 2161) + pngChunk("IDAT", deflated(greyRows(3840, 1)))),
         "3840 x 2161 pixels, more than the 3840 x 2160 (8294400) a picture may have"},
        // The signature, a header, and a data chunk that claims 1.6 GB: 87 bytes in all.
        {"a data chunk longer than the file",
         std::string("\x89PNG\r\n\x1a\n", 8) + header1x1 + std::string("\x5F\x5E\x10\x00IDAT", 8) +
             std::string(46, 'x'),
         "its IDAT chunk at byte 33 claims 1600000000 bytes, and only 46 follow"},
        {"a picture of a byte that inflates to 2 MiB",
         pngFile(header1x1 + pngChunk("IDAT", deflated(std::string(2 << 20, '\0')))),
         "its image data inflates to more than 1048578 bytes; its 1 x 1 pixels take 2"},
        {"half the rows", pngFile(pngHeader(4, 4) + pngChunk("IDAT", deflated(greyRows(4, 2)))),
         "its image data ends after 10 bytes; its 4 x 4 pixels take 20"},
        {"a stream cut short",
         pngFile(pngHeader(64, 64) + pngChunk("IDAT", deflated(std::string(4160, '\x01')).substr(0, 8))),
         "its image data runs out after"},
        {"a broken stream", pngFile(header1x1 + pngChunk("IDAT", stored)),
         "its image data is not a sound deflate stream (invalid stored block lengths after 0 bytes)"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(decode(c.bytes, &error)) << c.what;
        EXPECT_EQ(error.substr(0, std::string(c.says).size()), c.says) << c.what;
    }
    EXPECT_EQ(std::string(cases[2].bytes).size(), 87u);
}

TEST(PngReader, GoodPicturesDecodeAsBefore) {
    // Written by the screenshots' writer, and by zlib's own deflate, with and without zeros left
    // behind the data, as some encoders leave them.
    testsupport::TempDir dir;
    Image noise(33, 7);
    u32 state = 99;
    for (u8& b : noise.rgba) b = u8((state = state * 1103515245 + 12345) >> 23);
    std::string error;
    ASSERT_TRUE(nxhost::writePng(dir.path() / "noise.png", noise, &error)) << error;
    std::optional<Image> back = nxhost::readPng(dir.path() / "noise.png", &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(nxhost::compareImages(noise, *back), std::nullopt);

    Image grey(5, 3);
    for (size_t i = 0; i < grey.rgba.size(); i++) grey.rgba[i] = i % 4 == 3 ? 255 : 0x80;
    for (const std::string& bytes :
         {greyPng(5, 3, 0x80), pngFile(pngHeader(5, 3) + pngChunk("IDAT", deflated(greyRows(5, 3) + std::string(1000, '\0'))))}) {
        std::optional<Image> decoded = decode(bytes, &error);
        ASSERT_TRUE(decoded) << error;
        EXPECT_EQ(nxhost::compareImages(grey, *decoded), std::nullopt);
    }

    // The largest picture there may be.
    std::optional<Image> largest = decode(greyPng(3840, 2160, 7), &error);
    ASSERT_TRUE(largest) << error;
    EXPECT_EQ(largest->width, 3840u);
    EXPECT_EQ(largest->height, 2160u);
    EXPECT_EQ(largest->at(3839, 2159)[0], 7);
}

// The decoder keeps the palette in a buffer it does not clear: an index past the palette showed
// whatever was there before, different from one run to the next.
TEST(PngReader, AnIndexPastThePaletteIsOpaqueBlack) {
    const std::string palette("\xFF\x00\x00\x00\xFF\x00", 6);  // red, green
    const std::string bytes = pngFile(pngHeader(3, 1, 8, 3) + pngChunk("PLTE", palette) +
                                      pngChunk("IDAT", deflated(std::string("\x00\x00\x01\xC8", 4))));
    for (int run = 0; run < 2; run++) {
        std::string error;
        std::optional<Image> image = decode(bytes, &error);
        ASSERT_TRUE(image) << error;
        const u8 expected[12] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 255};
        EXPECT_TRUE(std::equal(image->rgba.begin(), image->rgba.end(), expected)) << "run " << run;
    }
    // An alpha chunk longer than the palette is refused as it was.
    std::string error;
    EXPECT_FALSE(decode(pngFile(pngHeader(3, 1, 8, 3) + pngChunk("PLTE", palette) + pngChunk("tRNS", "abc") +
                                pngChunk("IDAT", deflated(std::string("\x00\x00\x01\x01", 4)))),
                        &error));
    EXPECT_EQ(error, "bad tRNS len");
}

}  // namespace
