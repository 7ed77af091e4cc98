// Where the host finds the fonts that stand in for the console's shared fonts: known paths of
// Debian's font packages and of the fonts the build makes from them, no font configuration assumed.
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
// The faces the built fonts are made from: the Japanese one of the standard font with Japanese,
// and the collection whose Traditional Chinese and Korean faces the regional fonts are cut from.
constexpr KnownFont SourceFonts[] = {
    {NXHOST_JAPANESE_FONT, 0, "fonts-ipafont-gothic"},
    {NXHOST_CJK_COLLECTION, 0, "fonts-noto-cjk"},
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
    files.traditional = FontFace{NXHOST_TRADITIONAL_FONT};
    files.korean = FontFace{NXHOST_KOREAN_FONT};
    files.symbol = NXHOST_SYMBOL_FONT;
    return files;
}

RegionalSources regionalSources() {
    return {FontFace{NXHOST_CJK_COLLECTION, NXHOST_TRADITIONAL_FACE}, FontFace{NXHOST_CJK_COLLECTION, NXHOST_KOREAN_FACE}};
}

std::string fontPackage(const std::filesystem::path& file) {
    if (file == japaneseStandardFont()) return "built from fonts-dejavu-core and fonts-ipafont-gothic";
    if (file == NXHOST_TRADITIONAL_FONT || file == NXHOST_KOREAN_FONT) return "built from fonts-noto-cjk";
    const auto known = [&](const auto& candidates) -> const char* {
        for (const KnownFont& c : candidates)
            if (file == c.path) return c.package;
        return nullptr;
    };
    for (const char* p : {known(StandardFonts), known(SimplifiedFonts), known(SourceFonts)}) {
        if (p != nullptr) return p;
    }
    return {};
}

}  // namespace nxhost
