// The shared-font service: each font type from its font face, kept mapped for the process.
#include <gtest/gtest.h>
#include <switch.h>

#include <algorithm>
#include <string>

#include "nxhost/console.hpp"
#include "nxhost/faults.hpp"
#include "nxhost/fonts.hpp"
#include "nxhost/results.hpp"
#include "temp_dir.hpp"

namespace {

/** Something that starts like a TrueType file, told apart by @p tag. */
std::string fakeFont(const std::string& tag) { return std::string("\x00\x01\x00\x00", 4) + "font-body-" + tag; }

std::string be32(u32 v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

/** A collection of three faces of 12 bytes each, at 24, 36 and 48. */
std::string fakeCollection() {
    std::string c = "ttcf" + be32(0x00010000) + be32(3) + be32(24) + be32(36) + be32(48);
    for (const char* tag : {"face0", "face1", "face2"}) c += std::string("\x00\x01\x00\x00", 4) + tag + "...";
    return c;
}

class SharedFontTest : public ::testing::Test {
public:
    void SetUp() override {
        // A fresh directory each time: the bytes of a file once served stay for the process.
        m_config.fonts.standard = m_dir.write("standard.ttf", fakeFont("standard"));
        m_config.fonts.simplified = {m_dir.write("simplified.ttf", fakeFont("simplified"))};
        m_config.fonts.extSimplified = {m_dir.write("ext-simplified.ttf", fakeFont("ext-simplified"))};
        m_config.fonts.traditional = {m_dir.write("traditional.ttf", fakeFont("traditional"))};
        m_config.fonts.korean = {m_dir.write("korean.ttf", fakeFont("korean"))};
        m_config.fonts.symbol = m_dir.write("symbol.ttf", fakeFont("symbol"));
    }

    Result openPl(const nxhost::ConsoleConfig& config) {
        nxhost::Console::boot(config);
        smInitialize();
        Result rc = plInitialize(PlServiceType_User);
        smExit();
        return rc;
    }

    static std::string bytesOf(const PlFontData& font) {
        return std::string(static_cast<const char*>(font.address), font.size);
    }

    testsupport::TempDir m_dir;
    nxhost::ConsoleConfig m_config;
};

TEST_F(SharedFontTest, ServesEachTypeFromItsFile) {
    ASSERT_EQ(openPl(m_config), 0u);
    struct Case {
        PlSharedFontType type;
        const char* file;
    } cases[] = {
        {PlSharedFontType_Standard, "standard"},
        {PlSharedFontType_ChineseSimplified, "simplified"},
        {PlSharedFontType_ExtChineseSimplified, "ext-simplified"},
        {PlSharedFontType_ChineseTraditional, "traditional"},
        {PlSharedFontType_KO, "korean"},
        {PlSharedFontType_NintendoExt, "symbol"},
    };
    for (const Case& c : cases) {
        PlFontData font{};
        ASSERT_EQ(plGetSharedFontByType(&font, c.type), 0u) << c.type;
        EXPECT_EQ(font.type, u32(c.type));
        EXPECT_EQ(bytesOf(font), fakeFont(c.file)) << c.type;
    }
    PlFontData font{};
    EXPECT_EQ(plGetSharedFontByType(&font, PlSharedFontType_Total), PLATFORM_RESULT(BadInput));
    plExit();
    EXPECT_EQ(plGetSharedFontByType(&font, PlSharedFontType_Standard), PLATFORM_RESULT(NotInitialized));
}

TEST_F(SharedFontTest, MapsAFileOnceAndKeepsItMapped) {
    ASSERT_EQ(openPl(m_config), 0u);
    PlFontData first{}, korean{};
    ASSERT_EQ(plGetSharedFontByType(&first, PlSharedFontType_Standard), 0u);
    ASSERT_EQ(plGetSharedFontByType(&korean, PlSharedFontType_KO), 0u);

    // Removing the file, or putting another in its place, later changes nothing, even for a
    // console booted afresh.
    std::filesystem::remove(m_config.fonts.standard);
    std::filesystem::remove(m_config.fonts.korean.file);
    m_dir.write("korean.ttf", fakeFont("another"));
    ASSERT_EQ(openPl(m_config), 0u);
    PlFontData again{}, koreanAgain{};
    ASSERT_EQ(plGetSharedFontByType(&again, PlSharedFontType_Standard), 0u);
    ASSERT_EQ(plGetSharedFontByType(&koreanAgain, PlSharedFontType_KO), 0u);
    EXPECT_EQ(again.address, first.address);
    EXPECT_EQ(koreanAgain.address, korean.address);
    EXPECT_EQ(bytesOf(first), fakeFont("standard"));
    EXPECT_EQ(bytesOf(koreanAgain), fakeFont("korean"));
}

// The renderer takes a file's first face: a collection's chosen face is served as its first, in
// the one header slot it reads, and every other byte is the file's.
TEST_F(SharedFontTest, ServesTheChosenFaceOfACollectionAsItsFirst) {
    const std::filesystem::path file = m_dir.write("collection.ttc", fakeCollection());
    m_config.fonts.simplified = {file, 0};
    m_config.fonts.traditional = {file, 2};
    m_config.fonts.korean = {file, 1};
    ASSERT_EQ(openPl(m_config), 0u);
    const struct {
        PlSharedFontType type;
        u32 offset;
    } cases[] = {{PlSharedFontType_ChineseSimplified, 24}, {PlSharedFontType_ChineseTraditional, 48},
                 {PlSharedFontType_KO, 36}};
    for (const auto& c : cases) {
        PlFontData font{};
        ASSERT_EQ(plGetSharedFontByType(&font, c.type), 0u) << c.type;
        std::string expected = fakeCollection();
        expected.replace(12, 4, be32(c.offset));
        EXPECT_EQ(bytesOf(font), expected) << c.type;
    }
}

TEST_F(SharedFontTest, AMissingOrBrokenFileFailsAndSaysWhich) {
    std::string cut = fakeCollection();
    cut.resize(40);
    struct Case {
        const char* what;
        std::string content;  // empty: no file at all
        u32 face;
    } cases[] = {
        {"missing", "", 0},
        {"not a font", "PNG, not a font at all", 0},
        {"too short", std::string("\x00\x01\x00\x00", 4), 0},
        {"a face of a plain file", fakeFont("plain"), 1},
        {"a face past the collection's", fakeCollection(), 3},
        {"a face cut off", cut, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nxhost::ConsoleConfig config = m_config;
        config.fonts.korean = {m_dir.path() / (std::string("korean-") + c.what + ".ttc"), c.face};
        if (!c.content.empty()) m_dir.write(config.fonts.korean.file.filename().string(), c.content);
        ASSERT_EQ(openPl(config), 0u);

        PlFontData font{};
        testing::internal::CaptureStderr();
        const Result rc = plGetSharedFontByType(&font, PlSharedFontType_KO);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(rc, 0u);
        EXPECT_NE(err.find(config.fonts.korean.file.string()), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        // The other fonts are still there.
        EXPECT_EQ(plGetSharedFontByType(&font, PlSharedFontType_Standard), 0u);
    }
}

TEST_F(SharedFontTest, InjectedFailureNamesTheFontType) {
    m_config.faults.push_back(nxhost::FaultRule{"plGetSharedFontByType", "NintendoExt", 0, false, 0x1234});
    ASSERT_EQ(openPl(m_config), 0u);
    PlFontData font{};
    EXPECT_EQ(plGetSharedFontByType(&font, PlSharedFontType_NintendoExt), 0x1234u);
    EXPECT_EQ(plGetSharedFontByType(&font, PlSharedFontType_Standard), 0u);
}

// The fonts the host build serves by default are real font files, every one under every language
// (the renderer searches them all), and a missing one would be reported with the package that
// brings it. The extension is served from the Simplified font's face.
TEST(DefaultSharedFonts, AllLoadUnderEveryLanguage) {
    for (const char* language : {"en-US", "ja", "zh-CN", "zh-TW", "ko"}) {
        SCOPED_TRACE(language);
        nxhost::ConsoleConfig config;
        config.language = language;
        nxhost::Console::boot(config);
        smInitialize();
        ASSERT_EQ(plInitialize(PlServiceType_System), 0u);
        smExit();
        PlFontData fonts[PlSharedFontType_Total]{};
        for (u32 type = 0; type < PlSharedFontType_Total; type++) {
            ASSERT_EQ(plGetSharedFontByType(&fonts[type], PlSharedFontType(type)), 0u) << type;
            EXPECT_GT(fonts[type].size, type == PlSharedFontType_NintendoExt ? 1000u : 100000u) << type;
        }
        EXPECT_EQ(fonts[PlSharedFontType_ExtChineseSimplified].address,
                  fonts[PlSharedFontType_ChineseSimplified].address);
        plExit();
    }

    const nxhost::FontFiles files = nxhost::defaultFontFiles();
    EXPECT_EQ(nxhost::fontPackage(files.simplified.file), "fonts-droid-fallback");
    EXPECT_EQ(nxhost::fontPackage(files.korean.file), "built from fonts-noto-cjk");
    EXPECT_EQ(nxhost::fontPackage(files.traditional.file), "built from fonts-noto-cjk");
    EXPECT_EQ(nxhost::fontPackage(nxhost::regionalSources().korean.file), "fonts-noto-cjk");
    EXPECT_EQ(nxhost::fontPackage("/elsewhere/font.ttf"), "");
}

}  // namespace
