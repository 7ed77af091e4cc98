// The settings dialect, the key table and combo decoding.
#include <gtest/gtest.h>

#include <orvo.hpp>
#include <string>
#include <vector>

namespace {

using orvo::hlp::comboStringToKeys;
using orvo::hlp::split;
using orvo::hlp::stringToKeyCode;
using orvo::hlp::ini::IniData;
using orvo::hlp::ini::parseIni;

TEST(Split, KeepsEveryPart) {
    struct Case {
        std::string text;
        char delim;
        std::vector<std::string> parts;
    };
    // The number of parts is the number of delimiters plus one, so empty text still gives one
    // empty part, and a delimiter at either end gives an empty part there.
    const Case cases[] = {
        {"", '+', {""}},
        {"L", '+', {"L"}},
        {"L+DDOWN+RS", '+', {"L", "DDOWN", "RS"}},
        {"+L", '+', {"", "L"}},
        {"L+", '+', {"L", ""}},
        {"L++R", '+', {"L", "", "R"}},
        {"+", '+', {"", ""}},
        {"a\nb\n", '\n', {"a", "b", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(split(c.text, c.delim), c.parts) << '"' << c.text << '"';
}

TEST(ParseIni, Dialect) {
    struct Case {
        const char* what;
        std::string text;
        IniData data;
    };
    // Blanks go first, carriage returns included, so "[orvo]\r" still ends in its bracket. A line
    // that then starts with '[' and ends with ']' is a header even if it holds '=', and loses just
    // the outer pair: "[[c]]" names "[c]". Any other line needs exactly one '=' to count. The row
    // with NULs passes its length, 4 + 5 = 9 bytes, because a plain C string would stop at the
    // first NUL.
    const Case cases[] = {
        {"empty", "", {}},
        {"one key", "[orvo]\nkey_combo=L+R\n", {{"orvo", {{"key_combo", "L+R"}}}}},
        {"CR LF line ends", "[orvo]\r\nkey_combo=L+R\r\n", {{"orvo", {{"key_combo", "L+R"}}}}},
        {"blanks anywhere are dropped",
         " [ or vo ] \n\tkey _combo = L + D DOWN \f\v\n",
         {{"orvo", {{"key_combo", "L+DDOWN"}}}}},
        {"keys before any header go to the nameless section",
         "a=1\n[s]\nb=2",
         {{"", {{"a", "1"}}}, {"s", {{"b", "2"}}}}},
        {"the first value of a repeated key stays", "[s]\nk=first\nk=second", {{"s", {{"k", "first"}}}}},
        {"a repeated section merges into the first",
         "[s]\na=1\n[t]\nb=2\n[s]\na=3\nc=4",
         {{"s", {{"a", "1"}, {"c", "4"}}}, {"t", {{"b", "2"}}}}},
        {"a header alone makes an empty section", "[s]", {{"s", {}}}},
        {"empty value", "[s]\nk=", {{"s", {{"k", ""}}}}},
        {"empty key", "[s]\n=v", {{"s", {{"", "v"}}}}},
        {"no comments: one '=' makes a key", "[s]\n;k=v\n#x=y\n; just words", {{"s", {{";k", "v"}, {"#x", "y"}}}}},
        {"lines without or with two '=' are ignored", "[s]\nnothing\na=b=c\n==", {{"s", {}}}},
        {"brackets must close the line", "[s\ns]\n[x]y\n[", {}},
        {"names are case-sensitive",
         "[Orvo]\nKey_Combo=A\n[orvo]\nkey_combo=B",
         {{"Orvo", {{"Key_Combo", "A"}}}, {"orvo", {{"key_combo", "B"}}}}},
        {"empty brackets name the nameless section", "[]\nk=v", {{"", {{"k", "v"}}}}},
        {"a byte-order mark before the first header is skipped",
         "\xEF\xBB\xBF[orvo]\nkey_combo=ZL",
         {{"orvo", {{"key_combo", "ZL"}}}}},
        {"a byte-order mark alone", "\xEF\xBB\xBF", {}},
        {"only the leading one: later it is part of its line",
         "[s]\n\xEF\xBB\xBFk=v\n\xEF\xBB\xBF[t]",
         {{"s", {{"\xEF\xBB\xBFk", "v"}}}}},
        {"two byte-order marks: the second stays", "\xEF\xBB\xBF\xEF\xBB\xBF[s]", {}},
        {"a header holding brackets and '='", "[a=b]\n[[c]]", {{"a=b", {}}, {"[c]", {}}}},
        {"a NUL is an ordinary byte",
         std::string("[s]\nk\0=v\0", 9),
         {{"s", {{std::string("k\0", 2), std::string("v\0", 2)}}}}},
    };
    for (const Case& c : cases) EXPECT_EQ(parseIni(c.text), c.data) << c.what;
}

TEST(KeyTable, NamesMasksAndGlyphsInOrder) {
    struct Row {
        const char* name;
        u64 key;
        const char* glyphUtf8;
    };
    // The glyphs as the UTF-8 bytes of the private-use code points.
    const Row expected[18] = {
        {"L", 0x40, "\xEE\x82\xA4"},       {"R", 0x80, "\xEE\x82\xA5"},       {"ZL", 0x100, "\xEE\x82\xA6"},
        {"ZR", 0x200, "\xEE\x82\xA7"},     {"SL", 0x5000000, "\xEE\x82\xA8"}, {"SR", 0xA000000, "\xEE\x82\xA9"},
        {"DLEFT", 0x1000, "\xEE\x81\xBB"}, {"DUP", 0x2000, "\xEE\x81\xB9"},   {"DRIGHT", 0x4000, "\xEE\x81\xBC"},
        {"DDOWN", 0x8000, "\xEE\x81\xBA"}, {"A", 0x1, "\xEE\x82\xA0"},        {"B", 0x2, "\xEE\x82\xA1"},
        {"X", 0x4, "\xEE\x82\xA2"},        {"Y", 0x8, "\xEE\x82\xA3"},        {"LS", 0x10, "\xEE\x82\x8A"},
        {"RS", 0x20, "\xEE\x82\x8B"},      {"MINUS", 0x800, "\xEE\x82\xB6"},  {"PLUS", 0x400, "\xEE\x82\xB5"},
    };
    // An ASSERT, not an EXPECT: with another size the test must stop here, before the loop indexes
    // past the end of a shorter table.
    ASSERT_EQ(orvo::impl::KEYS_INFO.size(), 18u);
    for (size_t i = 0; i < 18; i++) {
        const orvo::impl::KeyInfo& row = orvo::impl::KEYS_INFO[i];
        EXPECT_STREQ(row.name, expected[i].name) << i;
        EXPECT_EQ(row.key, expected[i].key) << i;
        EXPECT_EQ(std::string(row.glyph), std::string(expected[i].glyphUtf8)) << i;
    }
}

TEST(KeyNames, DecodeIgnoringCase) {
    struct Case {
        std::string text;
        u64 keys;
    };
    // The whole name has to match, so "LL" gives 0 and "ZL" is not taken for L. Blanks are not
    // trimmed here either: " L" gives 0, and a settings file may hold blanks only because parseIni
    // drops them beforehand.
    const Case cases[] = {
        {"L", 0x40}, {"l", 0x40},  {"dDoWn", 0x8000}, {"plus", 0x400}, {"SL", 0x5000000}, {"sr", 0xA000000},
        {"", 0},     {"DDOWM", 0}, {" L", 0},         {"LL", 0},       {"ZL", 0x100},     {"minus", 0x800},
    };
    for (const Case& c : cases) EXPECT_EQ(stringToKeyCode(c.text), c.keys) << '"' << c.text << '"';
}

TEST(KeyCombos, OrTheKnownNames) {
    struct Case {
        std::string text;
        u64 keys;
    };
    // The masks are combined with OR, not added: A+A stays 0x1, where a sum would give 0x2. The
    // text is split at '+' before names are compared, so a NUL cuts short its own name and not the
    // combo: "L\0x+R" gives 0x40 | 0x80 = 0xC0.
    const Case cases[] = {
        {"L+DDOWN+RS", 0x8060}, {"l+ddown+rs", 0x8060},
        {"L+DDOWM", 0x40},  // a misspelt name adds nothing
        {"nothing+known", 0},   {"", 0},
        {"ZL+ZR+", 0x300},      {"+A", 0x1},
        {"A+A", 0x1},           {"SL+SR", 0xF000000},
        {"L DDOWN", 0},  // only '+' separates
        // A name is compared as a C string: a NUL ends it.
        {std::string("L\0x+R", 5), 0xC0},
        {std::string("\0L+ZR", 5), 0x200},
        {std::string(1000, '+') + "A" + std::string(1000, '+'), 0x1},
    };
    for (const Case& c : cases) EXPECT_EQ(comboStringToKeys(c.text), c.keys) << '"' << c.text << '"';
}

// Reads the global itself, so it holds only while each test that changes launchCombo puts it back,
// as the SettingsFile fixture does in its TearDown.
TEST(KeyCombos, DefaultIsLDownAndRightStick) { EXPECT_EQ(orvo::cfg::launchCombo, u64(0x8060)); }

TEST(KeyNames, MasksBackToNames) {
    // Each table button's name, and nothing for a mask that is not exactly one of them.
    for (const orvo::impl::KeyInfo& row : orvo::impl::KEYS_INFO) {
        EXPECT_STREQ(orvo::hlp::keyCodeToString(row.key), row.name);
        EXPECT_EQ(stringToKeyCode(orvo::hlp::keyCodeToString(row.key)), row.key);
    }
    // None of these equals a single table row: 0x8060 is three buttons joined, LeftSL is one of
    // the two bits of SL, and the stick direction is not in the table.
    for (u64 mask : {u64(0), u64(0x8060), u64(HidNpadButton_LeftSL), u64(HidNpadButton_StickLUp)})
        EXPECT_EQ(orvo::hlp::keyCodeToString(mask), nullptr) << std::hex << mask;

    struct Case {
        u64 keys;
        std::string combo;
    };
    // A name appears only when all the bits of its mask are set, and bits that complete no name
    // are dropped without a trace. The text can therefore stand for fewer keys than were passed
    // in.
    const Case cases[] = {
        {0x8060, "L+DDOWN+RS"},
        {0, ""},
        {HidNpadButton_LeftSL, ""},  // half of SL is no named button
        {0xF000000, "SL+SR"},
        {HidNpadButton_A | HidNpadButton_StickLUp, "A"},  // stick directions have no names here
    };
    for (const Case& c : cases) EXPECT_EQ(orvo::hlp::keysToComboString(c.keys), c.combo) << std::hex << c.keys;
    EXPECT_EQ(comboStringToKeys(orvo::hlp::keysToComboString(orvo::hlp::allKeyCodes())), orvo::hlp::allKeyCodes());
    // The low 28 bits without bits 16 to 23, the stick directions, which leaves 0xF00FFFF. A
    // button added to the table changes this value.
    EXPECT_EQ(orvo::hlp::allKeyCodes(), u64(0xFFFFFFF) & ~u64(0xFF0000));
}

TEST(KeyCombos, TheComboTheSettingsConfigure) {
    struct Case {
        std::string text;
        u64 keys;
    };
    // Here 0 means that no combo is configured; in the SettingsFile tests such files leave the
    // default in place. The first key_combo decides even if it names nothing, but a line with two
    // '=' is no key and so does not take that first place. The last row is 65000 + 17 + 500 + 1 =
    // 65518 bytes, still below the 65536 that the file test accepts.
    const Case cases[] = {
        {"[orvo]\nkey_combo=ZL+ZR\n", 0x300},
        {"[orvo]\nkey_combo = zl + zr\n", 0x300},  // blanks dropped, names ignore case
        {"[orvo]\nkey_combo=NOPE\n", 0},
        {"[orvo]\nother=ZL\n", 0},
        {"[other]\nkey_combo=ZL\n", 0},
        {"key_combo=ZL\n", 0},  // outside any section
        {"", 0},
        {"[orvo]\nkey_combo=ZL\n[x]\n[orvo]\nkey_combo=ZR\n", 0x100},  // the first in a section met twice
        {"[orvo]\nkey_combo=NOPE\nkey_combo=ZR\n", 0},                  // the first, though it names nothing
        {"[orvo]\nkey_combo==ZL\nkey_combo=ZR\n", 0x200},               // two '=': no key at all
        {"\xEF\xBB\xBF[orvo]\r\nkey_combo=ZL\r\n", 0x100},
        {std::string(65000, '\n') + "[orvo]\nkey_combo=" + std::string(500, '+') + "X", 0x4},
    };
    // From the parsed data, and from the text walked without it: the same.
    for (const Case& c : cases) {
        EXPECT_EQ(orvo::hlp::ini::configuredCombo(parseIni(c.text)), c.keys) << c.text;
        // This function has to follow the same rules as parseIni with configuredCombo: merged
        // sections, the first key, the skipped byte-order mark. A change to the dialect must be
        // made on both sides, or these rows part.
        EXPECT_EQ(orvo::hlp::ini::configuredComboInText(c.text), c.keys) << c.text;
    }
}

}  // namespace
