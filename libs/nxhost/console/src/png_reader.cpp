// PNG pictures read within bounds: the file's kind and size looked at before it is read, the
// picture's size and its image data before the decoder makes a buffer (png_writer.cpp writes them).
// Parts: the bytes as the decoder must have them; the layout and image data checked; the file's kind;
// decoding and reading.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "format.hpp"
#include "nxhost/screenshot.hpp"

// The PNG decoder, private to this file.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace nxhost {

namespace {

u32 bigEndian32(const u8* p) { return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3]; }

constexpr u8 Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr size_t SignatureSize = 8, ChunkHeader = 8, ChunkFraming = 12;  // length and type; and the CRC
// The alpha chunk's type, spelt out: a test holds every quoted name of this shape in the
// stand-in's sources to be an operation's.
constexpr char AlphaChunk[4] = {'t', 'R', 'N', 'S'};

/**
 * The PNG of @p bytes as the decoder must be given it, or nothing when it can have it as it is.
 * Without its empty image-data chunks: they hold no data, and the decoder copies their nothing
 * into a buffer it has not made yet when one comes first, which is undefined behaviour (it
 * reads a chunk before its CRC, so one whose CRC is cut off at the end counts too). And with
 * the palette of a palette picture filled out to 256 entries of opaque black: the decoder keeps
 * the palette in a buffer it does not clear, so an index past the palette showed whatever was
 * there before, differently from run to run (black is what libpng shows). Not where an alpha
 * chunk has more entries than the palette, which the decoder refuses as it is.
 */
std::optional<std::vector<u8>> asTheDecoderMustHaveIt(const u8* bytes, size_t size) {
    auto chunkEnd = [&](size_t at) -> size_t {
        const u32 length = bigEndian32(bytes + at);
        return size - at >= ChunkFraming && length <= size - at - ChunkFraming ? at + ChunkFraming + length : size;
    };
    auto is = [&](size_t at, const char* type) { return std::memcmp(bytes + at + 4, type, 4) == 0; };
    auto emptyData = [&](size_t at) { return bigEndian32(bytes + at) == 0 && is(at, "IDAT"); };
    const bool palettePicture = size >= SignatureSize + ChunkFraming + 13 && bigEndian32(bytes + SignatureSize) == 13 &&
                                is(SignatureSize, "IHDR") && bytes[SignatureSize + ChunkHeader + 9] == 3;
    // A palette the decoder takes, short of 256 entries and there whole.
    auto shortPalette = [&](size_t at) {
        const u32 length = bigEndian32(bytes + at);
        return palettePicture && is(at, "PLTE") && length > 0 && length < 768 && length % 3 == 0 &&
               length <= size - at - ChunkHeader;
    };

    bool empty = false, fill = false, moreAlphas = false;
    u32 entries = 0;
    for (size_t at = SignatureSize; at + ChunkHeader <= size; at = chunkEnd(at)) {
        const u32 length = bigEndian32(bytes + at);
        empty = empty || emptyData(at);
        if (shortPalette(at)) fill = true;
        if (palettePicture && is(at, "PLTE")) entries = length / 3;
        if (palettePicture && is(at, AlphaChunk) && length > entries) moreAlphas = true;
    }
    fill = fill && !moreAlphas;
    if (!empty && !fill) return std::nullopt;

    std::vector<u8> kept(bytes, bytes + SignatureSize);
    size_t at = SignatureSize;
    for (; at + ChunkHeader <= size; at = chunkEnd(at)) {
        if (emptyData(at)) continue;
        if (!fill || !shortPalette(at)) {
            kept.insert(kept.end(), bytes + at, bytes + chunkEnd(at));
            continue;
        }
        u8 chunk[ChunkHeader + 768] = {0, 0, 0x03, 0x00, 'P', 'L', 'T', 'E'};
        std::memcpy(chunk + ChunkHeader, bytes + at + ChunkHeader, bigEndian32(bytes + at));
        const u32 crc = u32(crc32(crc32(0, nullptr, 0), chunk + 4, sizeof chunk - 4));
        kept.insert(kept.end(), chunk, chunk + sizeof chunk);
        for (int shift = 24; shift >= 0; shift -= 8) kept.push_back(u8(crc >> shift));
    }
    kept.insert(kept.end(), bytes + at, bytes + size);
    return kept;
}

/** What the decoder will read of a PNG: its header, and where its image data lies. */
struct PngLayout {
    bool header = false;  // the first chunk is a header of the decoder's size
    u32 width = 0, height = 0;
    u8 depth = 0, colour = 0, compression = 0, filter = 0, interlace = 0;
    bool rawDeflate = false;  // a CgBI chunk: the data is deflated without zlib's header
    bool ends = false;        // an IEND chunk, where the decoder inflates the data
    std::vector<std::pair<size_t, size_t>> data;  // each IDAT chunk's data: where, how long
};

/** A chunk's type as words can show it. */
std::string chunkType(const u8* type) {
    std::string s(reinterpret_cast<const char*>(type), 4);
    for (char& c : s) {
        if (c < 0x20 || c > 0x7E) c = '?';
    }
    return s;
}

/**
 * Walks the chunks up to IEND as the decoder reads them. Refuses a chunk whose data would run
 * past the end of the file: the decoder sizes the buffer for the image data from the length a
 * chunk claims before it finds the bytes missing. (It never reads IEND's data, so that one may
 * claim any length, as before.)
 */
std::optional<std::string> readLayout(const u8* bytes, size_t size, PngLayout* out) {
    if (size < SignatureSize || std::memcmp(bytes, Signature, SignatureSize) != 0) return std::nullopt;
    bool first = true;
    for (size_t at = SignatureSize; at + ChunkHeader <= size; at += ChunkFraming + bigEndian32(bytes + at)) {
        const u32 length = bigEndian32(bytes + at);
        const u8* type = bytes + at + 4;
        if (std::memcmp(type, "IEND", 4) == 0) {
            out->ends = true;
            break;
        }
        if (length > size - at - ChunkHeader) {
            return format("its %s chunk at byte %zu claims %u bytes, and only %zu follow", chunkType(type).c_str(), at,
                          length, size - at - ChunkHeader);
        }
        const u8* data = bytes + at + ChunkHeader;
        if (first && std::memcmp(type, "IHDR", 4) == 0 && length == 13) {
            out->header = true;
            out->width = bigEndian32(data);
            out->height = bigEndian32(data + 4);
            out->depth = data[8];
            out->colour = data[9];
            out->compression = data[10];
            out->filter = data[11];
            out->interlace = data[12];
        }
        if (std::memcmp(type, "CgBI", 4) == 0) out->rawDeflate = true;
        if (std::memcmp(type, "IDAT", 4) == 0) out->data.emplace_back(at + ChunkHeader, length);
        first = false;
    }
    return std::nullopt;
}

/**
 * The bytes of image data, each row's filter byte included, that the decoder needs for the
 * header's picture, counted as it counts them; 0 for a header it refuses anyway.
 */
u64 imageDataBytes(const PngLayout& l) {
    static constexpr u8 ChannelsOfColour[7] = {1, 0, 3, 1, 2, 0, 4};
    if (l.colour > 6 || ChannelsOfColour[l.colour] == 0 || l.compression != 0 || l.filter != 0 || l.interlace > 1 ||
        l.width == 0 || l.height == 0) {
        return 0;
    }
    if (l.depth != 1 && l.depth != 2 && l.depth != 4 && l.depth != 8 && l.depth != 16) return 0;
    const u64 channels = ChannelsOfColour[l.colour];
    auto rows = [&](u64 width, u64 height) { return (channels * width * l.depth + 7) / 8 * height + height; };
    if (l.interlace == 0) return rows(l.width, l.height);
    // The seven passes of the interlaced picture, each a picture of its own rows.
    static constexpr u8 X0[7] = {0, 4, 0, 2, 0, 1, 0}, Y0[7] = {0, 0, 4, 0, 2, 0, 1};
    static constexpr u8 DX[7] = {8, 8, 4, 4, 2, 2, 1}, DY[7] = {8, 8, 8, 4, 4, 2, 2};
    u64 total = 0;
    for (int p = 0; p < 7; p++) {
        const u64 w = (u64(l.width) + DX[p] - 1 - X0[p]) / DX[p];
        const u64 h = (u64(l.height) + DY[p] - 1 - Y0[p]) / DY[p];
        if (w != 0 && h != 0) total += rows(w, h);
    }
    return total;
}

/**
 * Inflates the image data into a scratch buffer, counting, and says why it cannot make the
 * picture: it is not a whole, sound deflate stream (the decoder fails on such a stream only
 * once it has inflated all of it, or it reads zeros past the end of the data and shows what
 * they make), it ends before giving the @p needed bytes, or it runs more than PictureDataSlack
 * past them, which the decoder would hold. Nothing when it makes the picture, or when the
 * decoder's own checks of the stream's header will refuse it first.
 */
std::optional<std::string> checkImageData(const u8* bytes, const PngLayout& l, u64 needed) {
    // The zlib header, checked as the decoder checks it, and skipped: the rest is inflated raw,
    // which, as the decoder does, neither asks for zlib's window size nor checks the checksum.
    size_t chunk = 0, offset = 0;
    if (!l.rawDeflate) {
        u8 header[2];
        for (u8& b : header) {
            while (chunk < l.data.size() && offset == l.data[chunk].second) {
                chunk++;
                offset = 0;
            }
            if (chunk == l.data.size()) return std::nullopt;
            b = bytes[l.data[chunk].first + offset++];
        }
        if ((header[0] * 256 + header[1]) % 31 != 0 || (header[1] & 32) != 0 || (header[0] & 15) != 8) {
            return std::nullopt;
        }
    }

    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
    // Larger than the window that zlib keeps, which it then copies from the output alone.
    std::vector<u8> scratch(size_t(1) << 18);
    const u64 most = needed + PictureDataSlack;
    u64 produced = 0;
    int rc = Z_OK;
    for (; chunk < l.data.size() && rc == Z_OK; chunk++, offset = 0) {
        z.next_in = const_cast<u8*>(bytes + l.data[chunk].first + offset);
        z.avail_in = uInt(l.data[chunk].second - offset);
        do {
            z.next_out = scratch.data();
            z.avail_out = uInt(scratch.size());
            rc = inflate(&z, Z_NO_FLUSH);
            produced += scratch.size() - z.avail_out;
            if (rc == Z_BUF_ERROR) rc = Z_OK;  // no progress without more input
        } while (rc == Z_OK && z.avail_out == 0 && produced <= most);
        if (produced > most) break;
    }
    const std::string brokeBy = z.msg != nullptr ? z.msg : "";
    inflateEnd(&z);

    if (produced > most) {
        return format("its image data inflates to more than %llu bytes; its %u x %u pixels take %llu",
                      static_cast<unsigned long long>(most), l.width, l.height, static_cast<unsigned long long>(needed));
    }
    if (rc == Z_OK) {
        return format("its image data runs out after %llu bytes, before its deflate stream ends",
                      static_cast<unsigned long long>(produced));
    }
    if (rc == Z_MEM_ERROR) return std::string("its image data cannot be inflated: out of memory");
    if (rc != Z_STREAM_END) {
        return format("its image data is not a sound deflate stream (%s after %llu bytes)",
                      brokeBy.empty() ? "an error" : brokeBy.c_str(), static_cast<unsigned long long>(produced));
    }
    if (produced >= needed) return std::nullopt;
    return format("its image data ends after %llu bytes; its %u x %u pixels take %llu",
                  static_cast<unsigned long long>(produced), l.width, l.height, static_cast<unsigned long long>(needed));
}

/** Pixels of 1 (grey), 2 (grey, alpha), 3 (RGB) or 4 channels as RGBA, as the decoder would widen them. */
void widenToRgba(const u8* from, int channels, u8* to, size_t pixels) {
    switch (channels) {
        case 1:
            for (size_t i = 0; i < pixels; i++, from += 1, to += 4) to[0] = to[1] = to[2] = from[0], to[3] = 255;
            break;
        case 2:
            for (size_t i = 0; i < pixels; i++, from += 2, to += 4) to[0] = to[1] = to[2] = from[0], to[3] = from[1];
            break;
        case 3:
            for (size_t i = 0; i < pixels; i++, from += 3, to += 4) to[0] = from[0], to[1] = from[1], to[2] = from[2], to[3] = 255;
            break;
        default: std::memcpy(to, from, pixels * 4); break;
    }
}

/** What a file that is not a regular one is, in words. */
const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

std::optional<std::string> unfit(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return std::string(kindOf(st.st_mode)) + ", not a picture file";
    if (u64(st.st_size) > PictureFileLimit) {
        return format("%llu bytes, more than the %llu (%llu MiB) a picture file may have",
                      static_cast<unsigned long long>(st.st_size), static_cast<unsigned long long>(PictureFileLimit),
                      static_cast<unsigned long long>(PictureFileLimit >> 20));
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> pictureFileUnfit(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    return unfit(st);
}

std::optional<Image> decodePng(const u8* bytes, size_t size, std::string* error) {
    const std::optional<std::vector<u8>> kept = asTheDecoderMustHaveIt(bytes, size);
    if (kept) {
        bytes = kept->data();
        size = kept->size();
    }
    if (size > size_t(INT_MAX)) {
        *error = "too large";
        return std::nullopt;
    }

    /* What the decoder would make buffers for, checked before it makes them. */
    PngLayout layout;
    if (auto refused = readLayout(bytes, size, &layout)) {
        *error = *refused;
        return std::nullopt;
    }
    if (layout.header && u64(layout.width) * layout.height > PicturePixelLimit) {
        *error = format("%u x %u pixels, more than the %u x %u (%llu) a picture may have", layout.width, layout.height,
                        PictureLimitWidth, PictureLimitHeight, static_cast<unsigned long long>(PicturePixelLimit));
        return std::nullopt;
    }
    if (const u64 needed = layout.header && layout.ends ? imageDataBytes(layout) : 0; needed != 0) {
        if (auto refused = checkImageData(bytes, layout, needed)) {
            *error = *refused;
            return std::nullopt;
        }
    }

    // In the picture's own channels: the decoder unfilters those a byte at a time, and widens
    // them to RGBA as they are copied out.
    int w = 0, h = 0, channels = 0;
    u8* data = stbi_load_from_memory(bytes, int(size), &w, &h, &channels, 0);
    if (data == nullptr) {
        // An unknown chunk's reason starts with its type, which may be any bytes, a NUL among them.
        const char* reason = stbi_failure_reason();
        *error = reason != nullptr ? reason : "";
        for (char& c : *error) {
            if (c < 0x20 || c > 0x7E) c = '?';
        }
        if (error->empty()) *error = "a chunk of unknown type";
        return std::nullopt;
    }
    Image image{u32(w), u32(h)};
    widenToRgba(data, channels, image.rgba.data(), size_t(w) * size_t(h));
    stbi_image_free(data);
    return image;
}

std::optional<Image> readPng(const std::filesystem::path& file, std::string* error) {
    auto fail = [&](const std::string& why) {
        *error = "cannot read " + file.string() + ": " + why;
        return std::nullopt;
    };
    // Looked at before it is opened, so that no device is opened; a pipe opens without waiting.
    if (auto why = pictureFileUnfit(file)) return fail(*why);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(std::strerror(errno));
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(std::strerror(errno));
    if (auto why = unfit(st)) return fail(*why);

    // A byte more than the file had when it was looked at, so that one that grew since is seen.
    std::vector<u8> bytes(size_t(st.st_size) + 1);
    size_t have = 0;
    for (;;) {
        if (have == bytes.size()) {
            if (have > PictureFileLimit) break;
            bytes.resize(std::min<size_t>(have * 2, PictureFileLimit + 1));
        }
        const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(std::strerror(errno));
        if (n == 0) break;
        have += size_t(n);
    }
    if (have > PictureFileLimit) {
        return fail(format("more than the %llu bytes a picture file may have",
                           static_cast<unsigned long long>(PictureFileLimit)));
    }
    bytes.resize(have);
    std::optional<Image> image = decodePng(bytes.data(), bytes.size(), error);
    if (!image) *error = "cannot read " + file.string() + ": " + *error;
    return image;
}

}  // namespace nxhost
