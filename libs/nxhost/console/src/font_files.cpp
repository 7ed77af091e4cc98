// Where the host finds the fonts that stand in for the console's shared fonts: known paths of
// Debian's font packages, no font configuration assumed.
#include <system_error>

#include "nxhost/console.hpp"

namespace nxhost {

namespace {

struct KnownFont {
    const char* path;
    u32 index;  ///< the face within a collection
    const char* package;
};

// Each role's candidates, the first present wins; with none present, the first is served,
// so that the error names it and its package.
constexpr KnownFont StandardFonts[] = {
    {NXHOST_LATIN_FONT, 0, "fonts-dejavu-core"},
};
// Kept for the Simplified Chinese font: its ideographs are the ones the pictures were made with.
constexpr KnownFont SimplifiedFonts[] = {
    {"/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf", 0, "fonts-droid-fallback"},
    {"/usr/share/fonts-droid-fallback/truetype/DroidSansFallbackFull.ttf", 0, "fonts-droid-fallback"},
};
// One collection, a face per region: its Traditional Chinese and its Korean face.
constexpr KnownFont TraditionalFonts[] = {
    {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 3, "fonts-noto-cjk"},
};
constexpr KnownFont KoreanFonts[] = {
    {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 1, "fonts-noto-cjk"},
};
// The Japanese face the standard font with Japanese is built from.
constexpr KnownFont SourceFonts[] = {
    {NXHOST_JAPANESE_FONT, 0, "fonts-ipafont-gothic"},
};

template <size_t N>
FontFace pick(const KnownFont (&candidates)[N]) {
    for (const KnownFont& c : candidates) {
        std::error_code ec;
        if (std::filesystem::exists(c.path, ec)) return FontFace{c.path, c.index};
    }
    return FontFace{candidates[0].path, candidates[0].index};
}

}  // namespace

std::filesystem::path japaneseStandardFont() { return NXHOST_JAPANESE_STANDARD_FONT; }

std::filesystem::path latinStandardFont() { return pick(StandardFonts).file; }

FontFiles defaultFontFiles() {
    FontFiles files;
    files.standard = NXHOST_SERVES_JAPANESE_STANDARD ? japaneseStandardFont() : latinStandardFont();
    files.simplified = pick(SimplifiedFonts);
    // The Simplified font's face stands in for its extension too.
    files.extSimplified = files.simplified;
    files.traditional = pick(TraditionalFonts);
    files.korean = pick(KoreanFonts);
    files.symbol = NXHOST_SYMBOL_FONT;
    return files;
}

std::string fontPackage(const std::filesystem::path& file) {
    if (file == japaneseStandardFont()) return "built from fonts-dejavu-core and fonts-ipafont-gothic";
    const auto known = [&](const auto& candidates) -> const char* {
        for (const KnownFont& c : candidates)
            if (file == c.path) return c.package;
        return nullptr;
    };
    for (const char* p : {known(StandardFonts), known(SimplifiedFonts), known(TraditionalFonts), known(KoreanFonts),
                          known(SourceFonts)}) {
        if (p != nullptr) return p;
    }
    return {};
}

}  // namespace nxhost
