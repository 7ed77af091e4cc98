// PNG files written a row at a time.
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "nxhost/screenshot.hpp"

namespace nxhost {

namespace {

/** What went wrong inside libpng, kept for the caller: it reports by a long jump. */
struct Failure {
    char message[160] = "";
    int error = 0;  // errno when the file could not be written
};

void onError(png_structp png, png_const_charp message) {
    auto* failure = static_cast<Failure*>(png_get_error_ptr(png));
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

void writeData(png_structp png, png_bytep data, size_t length) {
    if (std::fwrite(data, 1, length, static_cast<FILE*>(png_get_io_ptr(png))) == length) return;
    static_cast<Failure*>(png_get_error_ptr(png))->error = errno;
    png_error(png, "write error");
}

void flushData(png_structp) {}

/**
 * The encoding proper. libpng's errors jump back to the setjmp here across libpng's frames
 * alone (@p fill has returned by then), and this frame holds nothing to destroy.
 */
bool encode(png_structp png, png_infop info, FILE* out, u32 width, u32 height, const RowFill& fill, u8* row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, out, writeData, flushData);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, 2);
    png_write_info(png, info);
    for (u32 y = 0; y < height; y++) {
        fill(y, row);
        png_write_row(png, row);
    }
    png_write_end(png, info);
    return true;
}

/** The encoder's state and the open file, released however the writing ends. */
struct Writer {
    Failure failure;
    png_structp png = nullptr;
    png_infop info = nullptr;
    FILE* file = nullptr;

    ~Writer() {
        png_destroy_write_struct(&png, &info);
        if (file != nullptr) std::fclose(file);
    }
    /** Closes the file; false when what was buffered could not be written. */
    bool close() {
        FILE* f = file;
        file = nullptr;
        const bool flushed = std::fflush(f) == 0 && std::ferror(f) == 0;
        if (!flushed) failure.error = errno;
        const bool closed = std::fclose(f) == 0;
        if (flushed && !closed) failure.error = errno;
        return flushed && closed;
    }
};

}  // namespace

bool writePng(const std::filesystem::path& file, u32 width, u32 height, const RowFill& fill, std::string* error) {
    if (width == 0 || height == 0 || width > PNG_USER_WIDTH_MAX || height > PNG_USER_HEIGHT_MAX) {
        *error = "cannot write " + file.string() + ": a picture of " + std::to_string(width) + "x" +
                 std::to_string(height) + " pixels";
        return false;
    }
    std::vector<u8> row(size_t(width) * 4);
    bool written = false;
    {
        Writer w;
        w.file = std::fopen(file.c_str(), "wb");
        if (w.file == nullptr) {
            *error = "cannot write " + file.string() + ": " + std::strerror(errno);
            return false;
        }
        w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w.failure, onError, onWarning);
        if (w.png != nullptr) w.info = png_create_info_struct(w.png);
        written = w.png != nullptr && w.info != nullptr &&
                  encode(w.png, w.info, w.file, width, height, fill, row.data());
        written = w.close() && written;
        if (!written) {
            *error = "cannot write " + file.string() + ": " +
                     (w.failure.error != 0 ? std::strerror(w.failure.error)
                      : w.failure.message[0] != '\0' ? w.failure.message
                                                     : "out of memory");
        }
    }
    if (!written) {
        // A half-written picture would read as a broken screenshot; a device stays.
        std::error_code ec;
        if (std::filesystem::is_regular_file(file, ec)) std::filesystem::remove(file, ec);
    }
    return written;
}

bool writePng(const std::filesystem::path& file, const Image& image, std::string* error) {
    if (image.width == 0 || image.height == 0 || image.rgba.size() != size_t(image.width) * image.height * 4) {
        *error = "empty or inconsistent image";
        return false;
    }
    const size_t rowBytes = size_t(image.width) * 4;
    return writePng(
        file, image.width, image.height,
        [&](u32 y, u8* row) { std::memcpy(row, image.rgba.data() + y * rowBytes, rowBytes); }, error);
}

}  // namespace nxhost
