/*
 * Builds PNG files in memory as byte strings. pngChunk frames the header, the pixel data and the
 * end marker alike, and greyPng shows the full path: raw rows, deflated, put in an IDAT chunk,
 * then wrapped by pngFile.
 */
#include "png_bytes.hpp"

#include <zlib.h>

namespace testsupport {

namespace {

void bigEndian(std::string& out, u32 v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += char(v >> shift);
}

}  // namespace

std::string pngChunk(std::string_view type, std::string_view data) {
    std::string out;
    // The length counts the data alone, while the CRC below also covers the type.
    bigEndian(out, u32(data.size()));
    const std::string body = std::string(type) + std::string(data);
    out += body;
    bigEndian(out, u32(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
    return out;
}

std::string deflated(std::string_view raw) {
    uLongf size = compressBound(uLong(raw.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()),
              9);
    // size went in as the upper bound and came back as the bytes written, so the unused tail is
    // cut off.
    out.resize(size);
    return out;
}

std::string pngHeader(u32 width, u32 height, u8 depth, u8 colour) {
    std::string data;
    bigEndian(data, width);
    bigEndian(data, height);
    data += char(depth);
    data += char(colour);
    data += std::string(3, '\0');  // deflate, the standard filters, not interlaced
    return pngChunk("IHDR", data);
}

std::string pngFile(std::string_view chunks) {
    return std::string("\x89PNG\r\n\x1a\n", 8) + std::string(chunks) + pngChunk("IEND", "");
}

std::string greyPng(u32 width, u32 height, u8 grey) {
    std::string raw;
    raw.reserve((size_t(width) + 1) * height);
    // Each row starts with its filter byte, so a 2 x 2 picture has 6 raw bytes.
    for (u32 y = 0; y < height; y++) raw += std::string(1, '\0') + std::string(width, char(grey));
    return pngFile(pngHeader(width, height) + pngChunk("IDAT", deflated(raw)));
}

}  // namespace testsupport
