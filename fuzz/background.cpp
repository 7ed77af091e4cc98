// The --background picture: the input's bytes decoded as the front ends decode the file, then
// drawn as the screen's background. A picture is decoded whole, within the pixels a picture may
// have, or refused with a reason; drawn, it fills the screen, opaque, each pixel the picture's
// nearest to it. The decoding's memory stays under libFuzzer's limit whatever the bytes claim.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "fuzz_console.hpp"
#include "nxhost/console.hpp"
#include "nxhost/screenshot.hpp"

namespace {

/** The source index nearest the centre of target pixel @p t of @p targetSize. */
u32 nearest(u64 t, u64 targetSize, u32 sourceSize) { return u32((2 * t + 1) * sourceSize / (2 * targetSize)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A bare console: the screen's composition asks its display for layers, and it has none.
    static fuzzsupport::FuzzConsole console({}, [](FsFileSystem*) {});
    (void)console;

    std::string why;
    const std::optional<nxhost::Image> picture = nxhost::decodePng(data, size, &why);
    if (!picture) {
        FUZZ_CHECK(!why.empty());
        return 0;
    }
    FUZZ_CHECK(picture->width > 0 && picture->height > 0);
    FUZZ_CHECK(u64(picture->width) * picture->height <= nxhost::PicturePixelLimit);
    FUZZ_CHECK(picture->rgba.size() == size_t(picture->width) * picture->height * 4);

    // The first, a middle and the last row of the screen.
    nxhost::ScreenRows rows(nxhost::Console::get().display(), &*picture);
    std::vector<u8> row(size_t(nxhost::ScreenWidth) * 4);
    for (u32 y : {0u, nxhost::ScreenHeight / 2 + 1, nxhost::ScreenHeight - 1}) {
        rows.row(y, row.data());
        const u32 sy = nearest(y, nxhost::ScreenHeight, picture->height);
        for (u32 x = 0; x < nxhost::ScreenWidth; x++) {
            const u8* shown = &row[size_t(x) * 4];
            const u8* source = picture->at(nearest(x, nxhost::ScreenWidth, picture->width), sy);
            FUZZ_CHECK(shown[0] == source[0] && shown[1] == source[1] && shown[2] == source[2] && shown[3] == 255);
        }
    }
    return 0;
}
