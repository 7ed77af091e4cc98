// The settings service: the system language and the language-code conversions.
#include <gtest/gtest.h>
#include <switch.h>

#include <string>

#include "nxhost/console.hpp"
#include "nxhost/results.hpp"
#include "nxhost/services.hpp"

namespace {

/** The code as the console packs it: the tag's bytes, first character lowest. */
u64 code(const std::string& tag) {
    // The index counts up while the shift grows by 8, so the first character lands in bits 0 to 7.
    // A tag may have at most eight characters, since a ninth would shift a 64-bit value by 64,
    // which is undefined.
    u64 v = 0;
    for (size_t i = 0; i < tag.size(); i++) v |= u64(u8(tag[i])) << (8 * i);
    return v;
}

struct LanguageCase {
    const char* tag;
    SetLanguage language;
};
const LanguageCase Languages[] = {
    {"ja", SetLanguage_JA},         {"en-US", SetLanguage_ENUS},    {"fr", SetLanguage_FR},
    {"de", SetLanguage_DE},         {"it", SetLanguage_IT},         {"es", SetLanguage_ES},
    {"zh-CN", SetLanguage_ZHCN},    {"ko", SetLanguage_KO},         {"nl", SetLanguage_NL},
    {"pt", SetLanguage_PT},         {"ru", SetLanguage_RU},         {"zh-TW", SetLanguage_ZHTW},
    {"en-GB", SetLanguage_ENGB},    {"fr-CA", SetLanguage_FRCA},    {"es-419", SetLanguage_ES419},
    {"zh-Hans", SetLanguage_ZHHANS}, {"zh-Hant", SetLanguage_ZHHANT}, {"pt-BR", SetLanguage_PTBR},
};

// Boots a fresh console for each call, so no state is carried from one language to the next. The
// service-manager session is open just around setInitialize, whose result is returned; the
// settings service stays open for the caller after smExit.
Result openSet(const std::string& language) {
    nxhost::ConsoleConfig config;
    config.language = language;
    nxhost::Console::boot(config);
    smInitialize();
    Result rc = setInitialize();
    smExit();
    return rc;
}

TEST(Settings, LanguageCodeIsTheTagsBytes) {
    // The bytes are 'e' 0x65, 'n' 0x6E, '-' 0x2D, 'U' 0x55 and 'S' 0x53, read from the lowest byte
    // up. This pins the helper to a literal before the other tests rely on it.
    EXPECT_EQ(code("en-US"), 0x53552D6E65u);
    ASSERT_EQ(openSet("en-US"), 0u);
    u64 c = 0;
    ASSERT_EQ(setGetSystemLanguage(&c), 0u);
    EXPECT_EQ(c, 0x53552D6E65u);
}

TEST(Settings, ConvertsEveryConsoleLanguageBothWays) {
    for (const LanguageCase& l : Languages) {
        SCOPED_TRACE(l.tag);
        ASSERT_EQ(openSet(l.tag), 0u);
        u64 c = 0;
        ASSERT_EQ(setGetSystemLanguage(&c), 0u);
        EXPECT_EQ(c, code(l.tag));
        // Starts from a value that no table row holds, so a conversion that succeeds without
        // writing its output fails the comparison below.
        SetLanguage language = SetLanguage_Total;
        ASSERT_EQ(setMakeLanguage(c, &language), 0u);
        EXPECT_EQ(language, l.language);
        u64 back = 0;
        ASSERT_EQ(setMakeLanguageCode(l.language, &back), 0u);
        EXPECT_EQ(back, c);
    }
}

TEST(Settings, RejectsCodesAndLanguagesOffTheList) {
    // Near misses: nothing at all, a language without its region, wrong letter case both ways, a
    // good code with a stray byte after its zero padding, and a good tag with an eighth character
    // that leaves no zero byte.
    const u64 badCodes[] = {0, code("en"), code("EN-US"), code("zh-hans"), code("en-US") | (u64('x') << 56),
                            code("zh-Hansx")};
    for (u64 c : badCodes) {
        SetLanguage language = SetLanguage_JA;
        EXPECT_NE(setMakeLanguage(c, &language), 0u) << std::hex << c;
    }
    u64 c = 0;
    EXPECT_NE(setMakeLanguageCode(SetLanguage_Total, &c), 0u);
}

TEST(Settings, SystemLanguageNeedsTheService) {
    nxhost::Console::boot(nxhost::ConsoleConfig{});
    u64 c = 0;
    EXPECT_EQ(setGetSystemLanguage(&c), PLATFORM_RESULT(NotInitialized));
    EXPECT_NE(setInitialize(), 0u);  // outside a service-manager session
    ASSERT_EQ(openSet("ja"), 0u);
    ASSERT_EQ(setGetSystemLanguage(&c), 0u);
    EXPECT_EQ(c, code("ja"));
    setExit();
    EXPECT_EQ(setGetSystemLanguage(&c), PLATFORM_RESULT(NotInitialized));
}

TEST(Settings, SystemSettingsOpenAndClose) {
    nxhost::Console::boot(nxhost::ConsoleConfig{});
    smInitialize();
    ASSERT_EQ(setsysInitialize(), 0u);
    // The session ends before the check, which shows that an open service outlives it.
    smExit();
    EXPECT_TRUE(nxhost::Console::get().services().isOpen("set:sys"));
    setsysExit();
    EXPECT_FALSE(nxhost::Console::get().services().isOpen("set:sys"));
}

}  // namespace
