#pragma once

#include <switch/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "nxhost/screenshot.hpp"

namespace velkorhost {

/** Colours of a text box, RGBA. */
struct TextStyle {
    u8 text[4] = {235, 235, 235, 255};
    u8 box[4] = {0, 0, 0, 170};
    float pixelHeight = 22;
    u32 padding = 8;
};

/**
 * Lines of ASCII text drawn with @p font on a box just large enough for
 * them; nothing when the font cannot be read or has no usable glyphs.
 */
std::optional<nxhost::Image> textPicture(const std::filesystem::path& font, const std::vector<std::string>& lines,
                                         const TextStyle& style);

}  // namespace velkorhost
