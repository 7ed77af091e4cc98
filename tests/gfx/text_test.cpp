// Drawing and measuring text, shortening it, and the choice of font.
#include <gtest/gtest.h>

#include <orvo.hpp>

#include <algorithm>
#include <fstream>
#include <cstring>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "nxhost/block_linear.hpp"
#include "nxhost/console.hpp"
#include "nxhost/fonts.hpp"
#include "nxhost/program.hpp"
#include "orvo_env.hpp"

namespace {

using orvo::Color;
using orvo::gfx::Renderer;
using testsupport::pixelAt;

/** A font file read by the test itself, to know the metrics the renderer must reproduce. */
class FontFile {
public:
    explicit FontFile(const std::filesystem::path& path, u32 face = 0) {
        std::ifstream in(path, std::ios::binary);
        m_data.assign(std::istreambuf_iterator<char>(in), {});
        stbtt_InitFont(&m_info, m_data.data(), stbtt_GetFontOffsetForIndex(m_data.data(), int(face)));
    }
    explicit FontFile(const nxhost::FontFace& face) : FontFile(face.file, face.index) {}
    /** The pen advance of @p cp at pixel height @p size, as drawString moves it. */
    s32 advance(u32 cp, float size) const {
        int adv = 0, lsb = 0;
        stbtt_GetCodepointHMetrics(&m_info, int(cp), &adv, &lsb);
        return s32(float(adv) * stbtt_ScaleForPixelHeight(&m_info, size));
    }
    const stbtt_fontinfo* info() const { return &m_info; }

private:
    std::vector<unsigned char> m_data;
    stbtt_fontinfo m_info{};
};

const FontFile& standardFont() {
    static FontFile f(nxhost::defaultFontFiles().standard);
    return f;
}

// Frames drawn as the calls come: setPixel and setPixelBlendDst are the per-pixel path.
class Text : public ::testing::Test {
protected:
    void SetUp() override {
        r = &testsupport::renderer();
        r->setDamageTracking(false);
        r->startFrame();
        r->fillScreen(Color(0xF000));
        Renderer::setOpacity(1.0f);
    }
    void TearDown() override {
        r->endFrame();
        r->setDamageTracking(true);
    }

    std::vector<u16> snapshot() {
        std::vector<u16> px;
        for (s32 y = 0; y < 720; y++)
            for (s32 x = 0; x < 448; x++) px.push_back(pixelAt(x, y).rgba);
        return px;
    }

    Renderer* r = nullptr;
    const Color white{0xFFFF};
};

TEST_F(Text, Sizes) {
    const FontFile& f = standardFont();
    struct Case {
        const char* text;
        u32 width, height;
    };
    const s32 a = f.advance('a', 23), b = f.advance('W', 23), sp = f.advance(' ', 23);
    const Case cases[] = {
        {"", 0, 0},
        {"a", u32(a), 0},
        {"a\nW", u32(std::max(a, b)), 23},
        {"a\n", u32(a), 23},
        {"W\n\na", u32(b), 46},
        {" ", u32(sp), 0},
        {"ab\xFF"
         "cd",
         u32(a + f.advance('b', 23)), 0},  // a malformed sequence ends the text
        {"\xC0\x80x", 0, 0},               // an overlong NUL too
    };
    for (const Case& c : cases) {
        auto [w, h] = r->drawString(c.text, false, 50, 100, 23, orvo::style::color::ColorTransparent);
        EXPECT_EQ(w, c.width) << '"' << c.text << '"';
        EXPECT_EQ(h, c.height) << '"' << c.text << '"';
    }
}

TEST_F(Text, MeasuringDrawsNothingAndGivesTheSameSize) {
    const std::vector<u16> before = snapshot();
    const char* text = "Measure me\nand me, \xEE\x83\xA0 too";
    auto measured = r->drawString(text, false, 20, 200, 23, Color(15, 15, 15, 0));
    EXPECT_EQ(snapshot(), before);
    auto drawn = r->drawString(text, false, 20, 200, 23, white);
    EXPECT_EQ(measured, drawn);
    EXPECT_NE(snapshot(), before);
}

TEST_F(Text, SpaceAdvancesButDrawsNothing) {
    const std::vector<u16> before = snapshot();
    auto [w, h] = r->drawString("   ", false, 20, 200, 30, white);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(w, u32(3 * standardFont().advance(' ', 30)));
    EXPECT_EQ(h, 0u);
}

TEST_F(Text, MaxWidthIsTestedBeforeEachCharacter) {
    // Two characters fit when the limit lies between one and two advances:
    // the test after the first sees its advance within the limit.
    const s32 d = standardFont().advance('x', 23);
    auto [w, h] = r->drawString("xxx", false, 20, 200, 23, white, d + 2);
    EXPECT_EQ(w, u32(2 * d));
    (void)h;
    bool thirdCellEmpty = true;
    for (s32 y = 150; y < 210; y++)
        for (s32 x = 20 + 2 * d + 1; x < 20 + 3 * d; x++) thirdCellEmpty &= pixelAt(x, y).rgba == 0xF000;
    EXPECT_TRUE(thirdCellEmpty);
    // Zero means no limit.
    EXPECT_EQ(r->drawString("xxx", false, 20, 300, 23, white, 0).first, u32(3 * d));
}

TEST_F(Text, MonospaceAndNegativeSizesHaveGlyphsOfTheirOwn) {
    // A negative size runs the pen backwards (width 0); monospace advances by 'W'. Each measured
    // after the other must still get its own glyphs, in either order.
    const Color transparent = orvo::style::color::ColorTransparent;
    const u32 w = u32(standardFont().advance('W', 27));
    r->drawString("i", false, 0, 0, -27, transparent);
    EXPECT_EQ(r->drawString("i", true, 0, 0, 27, transparent).first, w);
    r->drawString("l", true, 0, 0, 27, transparent);
    EXPECT_EQ(r->drawString("l", false, 0, 0, -27, transparent).first, 0u);
}

TEST_F(Text, MonospaceAndProportionalGlyphsOfOneSizeEachKeepTheirAdvance) {
    // Monospace advances by 'W', so the same character at the same size has two glyphs, whichever
    // is measured first; sizes no other test uses, so that each order really comes first.
    const Color transparent = orvo::style::color::ColorTransparent;
    struct Case {
        const char* text;
        float size;
        bool firstMonospace;
    };
    const Case cases[] = {{"i", 26.5F, false}, {"l", 28.5F, true}, {"ii", 31.5F, false}, {".", 33.5F, true}};
    for (const Case& c : cases) {
        const u32 n = u32(std::strlen(c.text));
        const u32 own = n * u32(standardFont().advance(u32(c.text[0]), c.size));
        const u32 w = n * u32(standardFont().advance('W', c.size));
        ASSERT_NE(own, w);
        for (bool monospace : {c.firstMonospace, !c.firstMonospace}) {
            EXPECT_EQ(r->drawString(c.text, monospace, 0, 0, c.size, transparent).first, monospace ? w : own)
                << '"' << c.text << "\" at " << c.size << (monospace ? ", monospace" : "") << " measured "
                << (monospace == c.firstMonospace ? "first" : "second");
        }
    }
}

TEST_F(Text, CoverageRule) {
    // Full coverage is written as the colour itself; partial coverage blends
    // with the colour's alpha scaled by the coverage; none leaves the pixel.
    const FontFile& f = standardFont();
    const float size = 40;
    const float scale = stbtt_ScaleForPixelHeight(f.info(), size);
    int w = 0, h = 0;
    unsigned char* bmp = stbtt_GetCodepointBitmap(f.info(), scale, scale, 'Q', &w, &h, nullptr, nullptr);
    int x0, y0, x1, y1;
    stbtt_GetCodepointBitmapBoxSubpixel(f.info(), 'Q', scale, scale, 0, 0, &x0, &y0, &x1, &y1);

    const Color ink(15, 4, 2, 12);
    const s32 penX = 100, penY = 300;
    r->drawString("Q", false, penX, penY, size, ink);
    for (int by = 0; by < h; by++) {
        for (int bx = 0; bx < w; bx++) {
            const unsigned coverage = bmp[by * w + bx] >> 4;
            const Color got = pixelAt(penX + x0 + bx, penY + y0 + by);
            if (coverage == 15) {
                ASSERT_EQ(got.rgba, ink.rgba) << bx << "," << by;
            } else if (coverage == 0) {
                ASSERT_EQ(got.rgba, 0xF000) << bx << "," << by;
            } else {
                const u8 alpha = u8((float(ink.a) / 15) * float(coverage));
                const Color expected(u8((ink.r * alpha) / 15), u8((ink.g * alpha) / 15), u8((ink.b * alpha) / 15), 15);
                ASSERT_EQ(got.rgba, expected.rgba) << bx << "," << by << " coverage " << coverage;
            }
        }
    }
    stbtt_FreeBitmap(bmp, nullptr);
}

// Glyphs are copied a glyph at a time, by runs of eight pixels of a GOB's row:
// the pixels must be those that setPixel and setPixelBlendDst give for the same
// coverage, over any background, at the edges and under a clip, wherever the
// runs begin.
TEST_F(Text, GlyphsDrawThePixelsOfThePixelPath) {
    const FontFile& f = standardFont();
    struct Case {
        u32 cp;
        s32 penX, penY;
        float size;
        Color color;
        bool clipped;
    };
    std::vector<Case> cases = {
        {'g', 100, 300, 40, Color(15, 4, 2, 12), false}, {'W', -10, 20, 60, Color(3, 9, 15, 15), false},
        {'@', 430, 715, 50, Color(8, 8, 8, 5), false},   {'Q', 200, 400, 80, Color(15, 15, 0, 9), true},
    };
    // A heavy glyph, wide runs of full and of no coverage, at every place a run can begin.
    for (s32 shift = 0; shift < 8; shift++) {
        cases.push_back({'M', 200 + shift, 420, 90, Color(15, 15, 15, 15), shift % 2 == 1});
        cases.push_back({'M', 100 + shift, 200, 90, Color(1, 9, 4, 7), shift % 3 == 0});
    }
    for (const Case& c : cases) {
        std::vector<u16> viaString, viaPixels;
        for (int pass = 0; pass < 2; pass++) {
            // A background with every colour and alpha.
            for (s32 y = 0; y < 720; y++)
                for (s32 x = 0; x < 448; x++) r->setPixel(x, y, Color(u16(x * 37 + y * 101)));
            if (c.clipped) r->enableScissoring(210, 350, 30, 25);
            if (pass == 0) {
                const char utf8[2] = {char(c.cp), 0};
                r->drawString(utf8, false, c.penX, c.penY, c.size, c.color);
            } else {
                const float scale = stbtt_ScaleForPixelHeight(f.info(), c.size);
                int w = 0, h = 0, x0, y0, x1, y1;
                unsigned char* bmp = stbtt_GetCodepointBitmap(f.info(), scale, scale, int(c.cp), &w, &h, nullptr, nullptr);
                stbtt_GetCodepointBitmapBoxSubpixel(f.info(), int(c.cp), scale, scale, 0, 0, &x0, &y0, &x1, &y1);
                for (int by = 0; by < h; by++) {
                    for (int bx = 0; bx < w; bx++) {
                        const u8 coverage = bmp[by * w + bx] >> 4;
                        Color k = c.color;
                        if (coverage == 15) {
                            r->setPixel(c.penX + x0 + bx, c.penY + y0 + by, k);
                        } else if (coverage != 0) {
                            k.a = u8((float(k.a) / 15) * coverage);
                            r->setPixelBlendDst(c.penX + x0 + bx, c.penY + y0 + by, k);
                        }
                    }
                }
                stbtt_FreeBitmap(bmp, nullptr);
            }
            if (c.clipped) r->disableScissoring();
            (pass == 0 ? viaString : viaPixels) = snapshot();
        }
        EXPECT_EQ(viaString, viaPixels) << "U+" << std::hex << c.cp;
    }
}

TEST_F(Text, LimitStringLength) {
    const s32 d = standardFont().advance('b', 20);
    struct Case {
        std::string in;
        float size;
        s32 maxLength;
        std::string out;
    };
    const Case cases[] = {
        {"a", 20, 1, "a"},                               // under two bytes: unchanged
        {"\xC3\xA9", 20, 1000, "\xE2\x80\xA6"},           // one two-byte character
        {"hello", 20, 100000, "hell\xE2\x80\xA6"},        // the last character gives way
        {"ab\ncd", 20, 100000, "a\xE2\x80\xA6"},          // a line break ends the text
        {"bbbbb", 20, 2 * d + 5, "bb\xE2\x80\xA6"},        // the third reaches the limit
        {"bbbbb", 20, 2 * d, "b\xE2\x80\xA6"},             // reaching it exactly counts
        {"bb\xFF" "bb", 20, 100000, "bb\xE2\x80\xA6"},      // cut at the malformed byte
    };
    for (const Case& c : cases) {
        EXPECT_EQ(r->limitStringLength(c.in, false, c.size, c.maxLength), c.out) << c.in;
    }
}

TEST_F(Text, SymbolsComeFromTheSymbolFont) {
    const FontFile symbols(nxhost::defaultFontFiles().symbol);
    ASSERT_NE(stbtt_FindGlyphIndex(symbols.info(), 0xE0E0), 0);
    auto [w, h] = r->drawString("\xEE\x83\xA0", false, 10, 100, 25, orvo::style::color::ColorTransparent);
    EXPECT_EQ(w, u32(symbols.advance(0xE0E0, 25)));
    (void)h;
}

// The standard font with Japanese keeps DejaVu Sans's glyphs as they were: every character
// DejaVu has, and the missing-glyph shape, is drawn exactly as from DejaVu alone.
TEST(StandardFontWithJapanese, DrawsDejaVusCharactersAsDejaVu) {
    const FontFile dejavu(nxhost::latinStandardFont());
    const FontFile merged(nxhost::japaneseStandardFont());
    ASSERT_NE(stbtt_FindGlyphIndex(merged.info(), 0x30BC), 0);  // ゼ
    struct Rendered {
        int box[4], advance, w, h;
        std::vector<unsigned char> bitmap;
        bool operator==(const Rendered&) const = default;
    };
    const auto draw = [](const FontFile& f, int cp, float size) {
        Rendered d{};
        const float scale = stbtt_ScaleForPixelHeight(f.info(), size);
        stbtt_GetCodepointBitmapBoxSubpixel(f.info(), cp, scale, scale, 0, 0, &d.box[0], &d.box[1], &d.box[2],
                                            &d.box[3]);
        int lsb = 0;
        stbtt_GetCodepointHMetrics(f.info(), cp, &d.advance, &lsb);
        unsigned char* bmp = stbtt_GetCodepointBitmap(f.info(), scale, scale, cp, &d.w, &d.h, nullptr, nullptr);
        if (bmp != nullptr) d.bitmap.assign(bmp, bmp + d.w * d.h);
        stbtt_FreeBitmap(bmp, nullptr);
        return d;
    };
    int checked = 0;
    for (int cp = 0; cp <= 0x10FFFF; cp++) {
        // 0x10FFFF: a code point neither has, for the missing-glyph shape.
        if (stbtt_FindGlyphIndex(dejavu.info(), cp) == 0 && cp != 0x10FFFF) continue;
        for (float size : {15.0f, 23.0f, 30.0f}) {
            if (!(draw(dejavu, cp, size) == draw(merged, cp, size))) ADD_FAILURE() << "U+" << std::hex << cp;
        }
        checked++;
    }
    EXPECT_GT(checked, 5000);
}

// Names in every script, under every kind of system language, with DejaVu Sans alone as the
// standard font and with the standard font that has Japanese: each character must be drawn with
// the glyph of the face the font chain gives it, which has it; a character that no font has, with
// the missing-glyph shape of the font that drew it before the other shared fonts were searched.
// Each language needs its own console, so each case runs in a child process.
enum class Face { Standard, Local, Simplified, Korean };

struct ScriptName {
    const char* what;
    std::u32string text;
};
const ScriptName Kana{"Japanese kana", U"\u30BC\u30EB\u30C0\u306E\u30FC"};  // ゼルダのー
const ScriptName Kanji{"Japanese kanji", U"\u8AAC\u99C5"};  // 説駅, in their Japanese forms alone
const ScriptName Simplified{"Simplified Chinese", U"\u6C49\u8BED"};                 // 汉语
const ScriptName Traditional{"Traditional Chinese", U"\u7E41\u9AD4\u4E2D\u6587"};  // 繁體中文
const ScriptName Korean{"Korean", U"\uD55C\uAD6D\uC5B4"};                          // 한국어
const ScriptName Nowhere{"private use of plane 15", U"\U000F0000\U000F0041"};      // in no font

struct Drawn {
    const ScriptName* name;
    Face face;
    bool has;  ///< the face has every character's glyph; else it lacks every one
};

struct ScriptCase {
    const char* tag;
    bool japaneseStandard;
    std::vector<Drawn> names;
};

std::string utf8(char32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += char(cp);
    } else if (cp < 0x800) {
        s += {char(0xC0 | cp >> 6), char(0x80 | (cp & 0x3F))};
    } else if (cp < 0x10000) {
        s += {char(0xE0 | cp >> 12), char(0x80 | (cp >> 6 & 0x3F)), char(0x80 | (cp & 0x3F))};
    } else {
        s += {char(0xF0 | cp >> 18), char(0x80 | (cp >> 12 & 0x3F)), char(0x80 | (cp >> 6 & 0x3F)),
              char(0x80 | (cp & 0x3F))};
    }
    return s;
}

/** The pixels where a face's @p glyph, drawn at (x, y) at @p size, leaves coverage the renderer draws. */
std::vector<std::pair<s32, s32>> coveredPixels(const FontFile& f, int glyph, s32 x, s32 y, float size) {
    const float scale = stbtt_ScaleForPixelHeight(f.info(), size);
    int w = 0, h = 0, xoff = 0, yoff = 0;
    unsigned char* bmp = stbtt_GetGlyphBitmap(f.info(), scale, scale, glyph, &w, &h, &xoff, &yoff);
    std::vector<std::pair<s32, s32>> covered;
    for (int row = 0; row < h; row++)
        for (int col = 0; col < w; col++)
            if (bmp[row * w + col] >> 4 != 0) covered.emplace_back(x + xoff + col, y + yoff + row);
    stbtt_FreeBitmap(bmp, nullptr);
    return covered;
}

void PrintTo(const ScriptCase& c, std::ostream* os) {
    *os << c.tag << (c.japaneseStandard ? ", standard font with Japanese" : ", DejaVu Sans");
}

/** The face the console's system language @p tag takes as its local font; none for the others. */
nxhost::FontFace localFace(const nxhost::ConsoleConfig& cfg, const std::string& tag) {
    if (tag == "ko") return cfg.fonts.korean;
    if (tag == "zh-TW" || tag == "zh-Hant") return cfg.fonts.traditional;
    if (tag == "zh-CN" || tag == "zh-Hans") return cfg.fonts.simplified;
    return {};
}

class ScriptFonts : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(ScriptFonts, EachGlyphComesFromAFaceThatHasIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const ScriptCase& c = GetParam();
    nxhost::ConsoleConfig cfg;
    cfg.language = c.tag;
    cfg.fonts.standard = c.japaneseStandard ? nxhost::japaneseStandardFont() : nxhost::latinStandardFont();
    const nxhost::FontFace local = localFace(cfg, c.tag);
    const FontFile standard(cfg.fonts.standard);
    const FontFile simplified(cfg.fonts.simplified);
    const FontFile korean(cfg.fonts.korean);
    std::optional<FontFile> localFont;
    if (!local.file.empty()) localFont.emplace(local);
    auto child = [&] {
        Renderer& r = testsupport::bootRenderer(cfg);
        r.setDamageTracking(false);
        r.startFrame();
        std::string failures;
        const s32 x = 100, y = 100;
        const float size = 30;
        for (const Drawn& d : c.names) {
            ASSERT_TRUE(d.face != Face::Local || localFont);
            const FontFile& face = d.face == Face::Standard     ? standard
                                   : d.face == Face::Local      ? *localFont
                                   : d.face == Face::Simplified ? simplified
                                                                : korean;
            for (char32_t cp : d.name->text) {
                char code[16];
                std::snprintf(code, sizeof code, " U+%04X", u32(cp));
                const std::string what = d.name->what + std::string(code);
                const int glyph = stbtt_FindGlyphIndex(face.info(), int(cp));
                if ((glyph != 0) != d.has) failures += what + ": the face " + (d.has ? "lacks" : "has") + " it\n";
                if (d.has && coveredPixels(face, glyph, x, y, size) == coveredPixels(face, 0, x, y, size)) {
                    failures += what + ": the face's glyph is its missing-glyph shape\n";
                }
                // This console's renderer, not the test program's default one.
                r.fillScreen(Color(0xF000));
                r.drawString(utf8(cp).c_str(), false, x, y, size, Color(0xFFFF));
                const auto* fb = static_cast<const u16*>(r.getCurrentFramebuffer());
                std::vector<std::pair<s32, s32>> drawn;
                for (s32 py = 0; py < 720; py++)
                    for (s32 px = 0; px < 448; px++)
                        if (fb[nxhost::blockLinearOffset(u32(px), u32(py), orvo::cfg::FramebufferWidth) / 2] != 0xF000)
                            drawn.emplace_back(px, py);
                if (drawn != coveredPixels(face, glyph, x, y, size)) failures += what + ": not that face's glyph\n";
            }
        }
        r.endFrame();
        std::fputs(failures.c_str(), stderr);
        std::exit(failures.empty() ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// The standard font serves what it has, then the local font (Chinese and Korean languages), then
// the other shared fonts: the Simplified font has the ideographs and kana but hardly any Hangul,
// which the Korean font has; the Traditional and Korean fonts have their own region's ideographs
// and the kana, not the Simplified ones nor the Japanese forms. What no font has is the
// missing-glyph shape of the local font where there is one, else of the standard font, as before.
std::vector<ScriptCase> scriptCases() {
    const Face S = Face::Standard, L = Face::Local, CS = Face::Simplified, KO = Face::Korean;
    std::vector<ScriptCase> cases;
    for (bool ja : {false, true}) {
        // The ideographs and kana Japanese shares come from the standard font once it has them.
        const Face shared = ja ? S : CS;
        for (const char* tag : {"ja", "en-US", "fr"}) {
            cases.push_back({tag, ja, {{&Kana, shared, true}, {&Kanji, shared, true}, {&Simplified, CS, true},
                                       {&Traditional, shared, true}, {&Korean, KO, true}, {&Nowhere, S, false}}});
        }
        const Face sharedLocal = ja ? S : L;
        for (const char* tag : {"zh-CN", "zh-Hans"}) {
            cases.push_back({tag, ja, {{&Kana, sharedLocal, true}, {&Kanji, sharedLocal, true},
                                       {&Simplified, L, true}, {&Traditional, sharedLocal, true},
                                       {&Korean, KO, true}, {&Nowhere, L, false}}});
        }
        for (const char* tag : {"zh-TW", "zh-Hant", "ko"}) {
            const Face korean = std::string(tag) == "ko" ? L : KO;
            cases.push_back({tag, ja, {{&Kana, sharedLocal, true}, {&Kanji, shared, true},
                                       {&Simplified, CS, true}, {&Traditional, sharedLocal, true},
                                       {&Korean, korean, true}, {&Nowhere, L, false}}});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Languages, ScriptFonts, ::testing::ValuesIn(scriptCases()), [](const auto& paramInfo) {
    std::string n =
        std::string(paramInfo.param.tag) + (paramInfo.param.japaneseStandard ? "_JapaneseStandard" : "_DejaVu");
    for (char& ch : n)
        if (ch == '-') ch = '_';
    return n;
});

// The other shared fonts are searched in a fixed order: Simplified, Traditional, Korean, then the
// Simplified font's extension, the local font left out. Each type is served here from a face chosen
// so that the character is in several of them, or in none; DejaVu Sans, the standard font, has no
// CJK, and served for another type it is the same bytes, which are not searched again.
struct OrderCase {
    const char* what;
    const char* tag;
    const char* simplified;  // each type's face: "dejavu", "droid", or a Noto Sans CJK face "sc", "tc", "kr"
    const char* ext;
    const char* traditional;
    const char* korean;
    char32_t cp;
    PlSharedFontType expected;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.what; }

class OtherFontOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(OtherFontOrder, TheFirstThatHasTheCharacterDrawsIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const OrderCase& c = GetParam();
    const nxhost::FontFiles defaults = nxhost::defaultFontFiles();
    const nxhost::RegionalSources sources = nxhost::regionalSources();
    const auto face = [&](const std::string& name) {
        if (name == "dejavu") return nxhost::FontFace{nxhost::latinStandardFont()};
        if (name == "droid") return defaults.simplified;
        if (name == "sc") return nxhost::FontFace{sources.korean.file, 2};
        return name == "kr" ? sources.korean : sources.traditional;
    };
    nxhost::ConsoleConfig cfg;
    cfg.language = c.tag;
    cfg.fonts.standard = nxhost::latinStandardFont();
    cfg.fonts.simplified = face(c.simplified);
    cfg.fonts.extSimplified = face(c.ext);
    cfg.fonts.traditional = face(c.traditional);
    cfg.fonts.korean = face(c.korean);
    auto child = [&] {
        const PlSharedFontType got = testsupport::bootRenderer(cfg).sharedFontFor(u32(c.cp));
        if (got != c.expected) std::fprintf(stderr, "served by %s\n", nxhost::FontService::typeName(got));
        std::exit(got == c.expected ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

constexpr char32_t Han = 0xD55C;  // 한, which the Noto faces have and DejaVu Sans and Droid lack
constexpr char32_t Chinese = 0x6C49;  // 汉, which Droid and the Noto faces have

INSTANTIATE_TEST_SUITE_P(
    Cases, OtherFontOrder,
    ::testing::Values(
        OrderCase{"SimplifiedFirst", "en-US", "sc", "sc", "tc", "kr", Han, PlSharedFontType_ChineseSimplified},
        OrderCase{"ThenTraditional", "en-US", "dejavu", "dejavu", "tc", "kr", Han,
                  PlSharedFontType_ChineseTraditional},
        OrderCase{"ThenKorean", "en-US", "dejavu", "droid", "dejavu", "kr", Chinese, PlSharedFontType_KO},
        OrderCase{"ThenTheExtension", "en-US", "dejavu", "droid", "dejavu", "dejavu", Chinese,
                  PlSharedFontType_ExtChineseSimplified},
        // The local font lacks it: the others follow, in their order.
        OrderCase{"PastTheLocalFont", "ko", "dejavu", "dejavu", "tc", "droid", Han,
                  PlSharedFontType_ChineseTraditional},
        OrderCase{"PastTheLocalFontToTheExtension", "zh-TW", "droid", "sc", "dejavu", "dejavu", Han,
                  PlSharedFontType_ExtChineseSimplified},
        // In none: the missing-glyph shape of the standard font, or of the local one.
        OrderCase{"NoneWithoutALocalFont", "ja", "droid", "droid", "dejavu", "dejavu", Han,
                  PlSharedFontType_Standard},
        OrderCase{"NoneWithALocalFont", "zh-CN", "droid", "droid", "dejavu", "dejavu", Han,
                  PlSharedFontType_ChineseSimplified}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.what); });

/** Whether glyph @p a of one font and @p b of another have the same outline and metrics. */
bool sameGlyph(const FontFile& fa, int a, const FontFile& fb, int b) {
    int advanceA = 0, bearingA = 0, advanceB = 0, bearingB = 0;
    stbtt_GetGlyphHMetrics(fa.info(), a, &advanceA, &bearingA);
    stbtt_GetGlyphHMetrics(fb.info(), b, &advanceB, &bearingB);
    stbtt_vertex* va = nullptr;
    stbtt_vertex* vb = nullptr;
    const int na = stbtt_GetGlyphShape(fa.info(), a, &va);
    const int nb = stbtt_GetGlyphShape(fb.info(), b, &vb);
    bool same = advanceA == advanceB && bearingA == bearingB && na == nb;
    for (int i = 0; same && i < na; i++) {
        same = va[i].type == vb[i].type && va[i].x == vb[i].x && va[i].y == vb[i].y && va[i].cx == vb[i].cx &&
               va[i].cy == vb[i].cy && va[i].cx1 == vb[i].cx1 && va[i].cy1 == vb[i].cy1;
    }
    stbtt_FreeShape(fa.info(), va);
    stbtt_FreeShape(fb.info(), vb);
    return same;
}

// The Traditional Chinese and Korean fonts are cut from a collection's faces at build time: every
// character they keep is that face's glyph, outline and metrics, at the face's scale and within its
// bounding box, so it is drawn as from the face; so is the missing-glyph shape. And they keep what
// their region's text needs.
TEST(RegionalFonts, DrawWhatTheyKeepAsTheirFaceDoes) {
    const nxhost::FontFiles served = nxhost::defaultFontFiles();
    const nxhost::RegionalSources sources = nxhost::regionalSources();
    const struct {
        const char* what;
        nxhost::FontFace served, source;
        std::u32string needed;
    } cases[] = {
        // 臺灣繁體中文, ㄅㄆㄇㄈ, 「」、。
        {"Traditional Chinese", served.traditional, sources.traditional,
         U"\u81FA\u7063\u7E41\u9AD4\u4E2D\u6587\u3105\u3106\u3107\u3108\u300C\u300D\u3001\u3002"},
        // 가, 힣 (the first and last syllable), ㄱ, ㅣ, 「」
        {"Korean", served.korean, sources.korean, U"\uAC00\uD7A3\u3131\u3163\u300C\u300D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const FontFile cut(c.served), face(c.source);
        EXPECT_EQ(stbtt_ScaleForPixelHeight(cut.info(), 23), stbtt_ScaleForPixelHeight(face.info(), 23));
        int box[2][4]{};
        stbtt_GetFontBoundingBox(cut.info(), &box[0][0], &box[0][1], &box[0][2], &box[0][3]);
        stbtt_GetFontBoundingBox(face.info(), &box[1][0], &box[1][1], &box[1][2], &box[1][3]);
        EXPECT_TRUE(std::equal(box[0], box[0] + 4, box[1]));
        EXPECT_TRUE(sameGlyph(cut, 0, face, 0)) << "the missing-glyph shape";
        u32 kept = 0, differ = 0;
        for (int cp = 0; cp <= 0x10FFFF; cp++) {
            const int glyph = stbtt_FindGlyphIndex(cut.info(), cp);
            if (glyph == 0) continue;
            kept++;
            if (!sameGlyph(cut, glyph, face, stbtt_FindGlyphIndex(face.info(), cp)) && differ++ < 10) {
                ADD_FAILURE() << "U+" << std::hex << cp << " differs from the face's";
            }
        }
        EXPECT_GT(kept, 10000u);
        for (char32_t cp : c.needed) EXPECT_NE(stbtt_FindGlyphIndex(cut.info(), int(cp)), 0) << std::hex << u32(cp);
    }
    // Every modern Hangul syllable, as Korean text needs.
    const FontFile korean(served.korean);
    u32 syllables = 0;
    for (int cp = 0xAC00; cp <= 0xD7A3; cp++) syllables += stbtt_FindGlyphIndex(korean.info(), cp) != 0;
    EXPECT_EQ(syllables, 11172u);
}

// A glyph is cached by its code point, which names its font for the fonts loaded: fonts loaded
// anew, the renderer brought up again on a console of another language, draw no glyph cached
// before. 가 comes from the Simplified font under en-US and from the Korean one under ko, at
// advances of their own.
TEST(FontsLoadedAnew, DrawNoGlyphCachedBefore) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const nxhost::FontFiles files = nxhost::defaultFontFiles();
    const s32 simplified = FontFile(files.simplified).advance(0xAC00, 23);
    const s32 korean = FontFile(files.korean).advance(0xAC00, 23);
    ASSERT_NE(simplified, korean);
    auto child = [&] {
        const Color transparent = orvo::style::color::ColorTransparent;
        nxhost::ConsoleConfig cfg;
        Renderer& r = testsupport::bootRenderer(cfg);
        const s32 before = s32(r.drawString("\xEA\xB0\x80", false, 0, 0, 23, transparent).first);
        r.exit();
        cfg.language = "ko";
        nxhost::Console::boot(cfg);
        __appInit();
        r.init();
        const s32 after = s32(r.drawString("\xEA\xB0\x80", false, 0, 0, 23, transparent).first);
        std::fprintf(stderr, "advances %d then %d\n", before, after);
        std::exit(before == simplified && after == korean ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// Searching the other shared fonts only adds to what is drawn: under each language, every code
// point that the standard, local or symbol font drew before is drawn by that font still; one that
// fell to the missing-glyph shape comes from the first other font that has it, or keeps its shape.
class EveryCodePoint : public ::testing::TestWithParam<const char*> {};

TEST_P(EveryCodePoint, KeepsTheFontThatDrewItBefore) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    nxhost::ConsoleConfig cfg;
    cfg.language = GetParam();
    const nxhost::FontFace local = localFace(cfg, cfg.language);
    const PlSharedFontType localType = local.file.empty()                        ? PlSharedFontType_Standard
                                       : cfg.language == "ko"                    ? PlSharedFontType_KO
                                       : cfg.language == "zh-TW"                 ? PlSharedFontType_ChineseTraditional
                                                                                 : PlSharedFontType_ChineseSimplified;
    std::optional<FontFile> fonts[PlSharedFontType_Total];
    fonts[PlSharedFontType_Standard].emplace(cfg.fonts.standard);
    fonts[PlSharedFontType_ChineseSimplified].emplace(cfg.fonts.simplified);
    fonts[PlSharedFontType_ExtChineseSimplified].emplace(cfg.fonts.extSimplified);
    fonts[PlSharedFontType_ChineseTraditional].emplace(cfg.fonts.traditional);
    fonts[PlSharedFontType_KO].emplace(cfg.fonts.korean);
    fonts[PlSharedFontType_NintendoExt].emplace(cfg.fonts.symbol);
    const auto has = [&](PlSharedFontType type, u32 cp) {
        return stbtt_FindGlyphIndex(fonts[type]->info(), int(cp)) != 0;
    };
    auto child = [&] {
        Renderer& r = testsupport::bootRenderer(cfg);
        u32 failures = 0, fallbacks = 0;
        for (u32 cp = 0; cp <= 0x10FFFF; cp++) {
            // The rule before: the symbol font, else the local font for what the standard lacks, else the standard.
            const PlSharedFontType before = has(PlSharedFontType_NintendoExt, cp) ? PlSharedFontType_NintendoExt
                                            : !local.file.empty() && !has(PlSharedFontType_Standard, cp)
                                                ? localType
                                                : PlSharedFontType_Standard;
            PlSharedFontType expected = before;
            if (!has(before, cp)) {
                for (PlSharedFontType other : {PlSharedFontType_ChineseSimplified, PlSharedFontType_ChineseTraditional,
                                               PlSharedFontType_KO, PlSharedFontType_ExtChineseSimplified}) {
                    if (other != localType && has(other, cp)) {
                        expected = other;
                        break;
                    }
                }
            }
            fallbacks += expected != before;
            const PlSharedFontType got = r.sharedFontFor(cp);
            if (got != expected && failures++ < 20) {
                std::fprintf(stderr, "U+%04X: %s, not %s\n", cp, nxhost::FontService::typeName(got),
                             nxhost::FontService::typeName(expected));
            }
        }
        // Hangul and Chinese under most languages; under Korean and Traditional Chinese a few of the Simplified font's.
        if (fallbacks == 0) std::fputs("no character from the other fonts\n", stderr);
        std::exit(failures == 0 && fallbacks > 0 ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Languages, EveryCodePoint, ::testing::Values("en-US", "ja", "zh-CN", "zh-TW", "ko"),
                         [](const auto& paramInfo) {
                             std::string n = paramInfo.param;
                             for (char& ch : n)
                                 if (ch == '-') ch = '_';
                             return n;
                         });

}  // namespace
