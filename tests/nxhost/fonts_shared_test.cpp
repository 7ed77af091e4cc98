// The shared-font service: each font type from its font file, kept in memory for the process.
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

class SharedFontTest : public ::testing::Test {
public:
    void SetUp() override {
        // A fresh directory each time: the bytes of a file once served stay for the process.
        m_config.fonts.standard = m_dir.write("standard.ttf", fakeFont("standard"));
        m_config.fonts.cjk = m_dir.write("cjk.ttf", fakeFont("cjk"));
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
        {PlSharedFontType_ChineseSimplified, "cjk"},
        {PlSharedFontType_ExtChineseSimplified, "cjk"},
        {PlSharedFontType_ChineseTraditional, "cjk"},
        {PlSharedFontType_KO, "cjk"},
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

TEST_F(SharedFontTest, ReadsAFileOnceAndKeepsItMapped) {
    ASSERT_EQ(openPl(m_config), 0u);
    PlFontData first{}, cjk{};
    ASSERT_EQ(plGetSharedFontByType(&first, PlSharedFontType_Standard), 0u);
    ASSERT_EQ(plGetSharedFontByType(&cjk, PlSharedFontType_KO), 0u);

    // Changing or removing the file later changes nothing, even for a console booted afresh.
    std::filesystem::remove(m_config.fonts.standard);
    ASSERT_EQ(openPl(m_config), 0u);
    PlFontData again{}, cjkAgain{};
    ASSERT_EQ(plGetSharedFontByType(&again, PlSharedFontType_Standard), 0u);
    ASSERT_EQ(plGetSharedFontByType(&cjkAgain, PlSharedFontType_ChineseTraditional), 0u);
    EXPECT_EQ(again.address, first.address);
    EXPECT_EQ(cjkAgain.address, cjk.address);
    EXPECT_EQ(bytesOf(first), fakeFont("standard"));
}

TEST_F(SharedFontTest, AMissingOrBrokenFileFailsAndSaysWhich) {
    struct Case {
        const char* what;
        std::string content;  // empty: no file at all
    } cases[] = {
        {"missing", ""},
        {"not a font", "PNG, not a font at all"},
        {"too short", std::string("\x00\x01\x00\x00", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nxhost::ConsoleConfig config = m_config;
        config.fonts.symbol = m_dir.path() / (std::string("symbols-") + c.what + ".ttf");
        if (!c.content.empty()) m_dir.write(config.fonts.symbol.filename().string(), c.content);
        ASSERT_EQ(openPl(config), 0u);

        PlFontData font{};
        testing::internal::CaptureStderr();
        const Result rc = plGetSharedFontByType(&font, PlSharedFontType_NintendoExt);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(rc, 0u);
        EXPECT_NE(err.find(config.fonts.symbol.string()), std::string::npos) << err;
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

// The fonts the host build ships with by default are real font files.
TEST(DefaultSharedFonts, StandardAndCjkLoad) {
    nxhost::Console::boot(nxhost::ConsoleConfig{});
    smInitialize();
    ASSERT_EQ(plInitialize(PlServiceType_System), 0u);
    smExit();
    for (PlSharedFontType type : {PlSharedFontType_Standard, PlSharedFontType_ChineseSimplified}) {
        PlFontData font{};
        ASSERT_EQ(plGetSharedFontByType(&font, type), 0u) << type;
        EXPECT_GT(font.size, 100000u);
    }
    plExit();
}

}  // namespace
