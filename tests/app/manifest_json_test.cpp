// Manifests read in place: every text judged as the JSON library's whole document judges it (the
// reason, the byte where a text stops being JSON, the key, the types and the three values), on
// the corners of the library's grammar where a reader of its own would most likely part from it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue_entry.hpp"
#include "manifest_json.hpp"
#include "manifest_reference.hpp"

namespace {

using manifestref::describeJudgement;
using manifestref::judgedByTheLibrary;

/** A valid manifest with @p extra as the value of one more member, before the three. */
std::string withExtra(const std::string& extra) {
    // The text goes in as it stands, without quotes or escapes, so it may be a value of any type
    // or a broken one. It precedes the three members: a reader has to get past it correctly to
    // find them, and a number out of range spoils the document although nothing uses it.
    return R"({"x": )" + extra + R"(, "tid": "0x0100000000000A01", "name": "N", "requires_reboot": false})";
}

std::string withTid(const std::string& tid) {
    return R"({"tid": ")" + tid + R"(", "name": "N", "requires_reboot": true})";
}

std::string withName(const std::string& name) {
    // A valid tid stands in front, so the verdict depends on the name. In a raw literal \n puts a
    // backslash and a letter into the text, which JSON decodes; in an ordinary one it puts in the
    // newline byte itself, which JSON forbids inside a string.
    return R"({"tid": "0x1", "name": ")" + name + R"(", "requires_reboot": true})";
}

/* The decimal that rounds to infinity (2^1024 - 2^970), and the integer below it. */
const std::string Overflow =
    "17976931348623158079372897140530341507993413271003782693617377898044496829276475094664901797758720709633028641669"
    "28879109465555478519404026306574886715058206819089020007083836762738548458177115317644757302700698555713669596228"
    "42914819860834936475292719074168444365510704342711559699508093042880177904174497792";
// Overflow lies halfway between the largest double, 2^1024 - 2^971, and 2^1024. A tie goes to the
// even neighbour, which here means infinity, while one less rounds down to the largest double. The
// last digit is a 2, so replacing it by 1 subtracts one without a borrow.
const std::string BelowOverflow = Overflow.substr(0, Overflow.size() - 1) + "1";

// No verdict is written down here. The library's judgement is the expected one, so a new case
// needs just a label and a text, and a mismatch means that the reader in place parts from the
// library, in the reason or in a detail such as the byte position.
TEST(ManifestJson, JudgedAsTheLibrarysDocument) {
    struct Case {
        const char* what;
        // A std::string can hold NUL bytes if it is built with a length: the 11 bytes that begin
        // with a NUL below are kept whole, while the bare literal would give an empty text.
        std::string text;
    };
    // Valid on its own, so whatever is put around it is what changes the verdict, if anything
    // does.
    const std::string valid = withTid("0x0100000000000A01");
    // Limits are tried from both sides. 1.7976931348623158e308 lies below the halfway point in
    // Overflow and rounds to the largest double; 1.7976931348623159e308 lies above it and becomes
    // infinity. Overflow has 309 digits, so placed after 0. and followed by e309 it is the same
    // number again, and neither the exponent nor the count of digits can decide alone. Likewise a
    // tid of 17 hexadecimal digits stands next to one of 16, the most that 64 bits hold.
    const Case cases[] = {
        // The document as a whole.
        {"empty", ""},
        {"a NUL alone", std::string(1, '\0')},
        {"white space alone", " \t\r\n"},
        {"valid", valid},
        {"valid with every kind of white space", "\t\r\n " + valid + " \n\t\r"},
        {"form feed is no JSON white space", "\f" + valid},
        {"vertical tab is none either", valid + "\v"},
        {"a NUL after the value ends the text", valid + std::string("\0 garbage {", 11)},
        {"zeros after a short read", valid + std::string(20, '\0')},
        {"long white space, then a stray byte", std::string(70000, '\n') + valid + std::string(70000, ' ') + "x"},
        {"white space up to a NUL", valid + std::string(" \t\n\r\0x", 6)},
        {"a NUL before the end of the value", valid.substr(0, 10) + std::string(1, '\0') + valid.substr(10)},
        {"a second value", valid + " {}"},
        {"a comment", "// c\n" + valid},
        {"a comment after", valid + " /* c */"},
        {"byte-order mark", "\xEF\xBB\xBF" + valid},
        {"byte-order mark alone", "\xEF\xBB\xBF"},
        {"byte-order mark cut short", "\xEF\xBB"},
        {"byte-order mark broken", "\xEF\xBB\x00{}"},
        {"byte-order mark after white space", " \xEF\xBB\xBF" + valid},
        {"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF" + valid},
        {"not an object: array", "[" + valid + "]"},
        {"not an object: string", R"("tid")"},
        {"not an object: number", "-0.5e3"},
        {"not an object: literals", "true"},
        {"not an object: null", " null "},
        // Structure.
        {"unclosed object", R"({"tid": "0x1")"},
        {"unclosed array", "[1, [2]"},
        {"closed twice", "{}}"},
        {"array closing an object", "{]"},
        {"trailing comma in an array", "[1,]"},
        {"trailing comma in an object", R"({"a": 1,})"},
        {"leading comma", "[,1]"},
        {"no comma", "[1 2]"},
        {"no colon", R"({"a" 1})"},
        {"key without value", R"({"a":})"},
        {"number as key", R"({1: 2})"},
        {"empty containers", R"({"a": {}, "b": [], "c": [[], {}]})"},
        {"deep and valid", std::string(5000, '[') + std::string(5000, ']')},
        {"deep, one closing short", std::string(5000, '[') + std::string(4999, ']')},
        {"deep objects", [] {
             // Builds 3000 objects inside each other, each but the outermost being the value of a
             // key tid. The key appears at every depth, but the manifest's own is the outermost,
             // and its value is an object where a string is needed.
             std::string s;
             for (int i = 0; i < 3000; i++) s += R"({"tid":)";
             // The innermost value; without it the last key would have none and the text would
             // stop being JSON here.
             s += "1";
             // Closes as many objects as were opened, so the case is about depth and not about an
             // unclosed object.
             for (int i = 0; i < 3000; i++) s += "}";
             return s;
         }()},
        // Literals.
        {"literal cut short", "[tru]"},
        {"literal at the end", "[nul"},
        {"literal with more letters", "[truex]"},
        {"literal in capitals", "[True]"},
        {"a bare word", "[x]"},
        // Numbers, where the value must be finite.
        {"minus alone", withExtra("-")},
        {"minus zero", withExtra("-0")},
        {"leading zero", withExtra("01")},
        {"minus leading zero", withExtra("-01")},
        {"point without digits", withExtra("1.")},
        {"point before exponent", withExtra("1.e5")},
        {"exponent without digits", withExtra("1e")},
        {"exponent sign without digits", withExtra("1e+")},
        {"exponents", withExtra("[1E5, 1e-5, 1e+5, 0.0e0, -0.0E-0]")},
        {"hex is no number", withExtra("0x10")},
        {"plus sign", withExtra("+1")},
        {"largest double", withExtra("1.7976931348623158e308")},
        {"just past the largest double", withExtra("1.7976931348623159e308")},
        {"1e308", withExtra("1e308")},
        {"1e309", withExtra("1e309")},
        {"-1e309", withExtra("-1e309")},
        {"the rounding limit exactly", withExtra(Overflow)},
        {"just below the rounding limit", withExtra(BelowOverflow)},
        {"the limit as a fraction", withExtra("0." + Overflow + "e309")},
        {"below the limit as a fraction", withExtra("0." + BelowOverflow + "e309")},
        {"the limit with zeros after", withExtra(Overflow + ".000e0")},
        {"the limit cut to a prefix", withExtra(Overflow.substr(0, 40) + "e268")},
        {"a prefix one digit up", withExtra("17976931348623159e292")},
        {"a long integer", withExtra(std::string(400, '9'))},
        {"a long fraction", withExtra("0." + std::string(400, '9') + "e309")},
        {"many leading zeros", withExtra("0." + std::string(5000, '0') + "1e5308")},
        {"many leading zeros, just below", withExtra("0." + std::string(5000, '0') + "1e5307")},
        {"a huge exponent", withExtra("1e99999999999999999999999999")},
        {"a huge negative exponent", withExtra("1e-99999999999999999999999999")},
        {"zero with a huge exponent", withExtra("0e99999999999999999999")},
        {"beyond 64 bits", withExtra("[18446744073709551616, -9223372036854775809]")},
        {"an overflow where no value may be", "{\"a\": 1 1e999}"},
        {"an overflow after the document", valid + " 1e999"},
        {"an overflow as the document", "1e400"},
        {"a number at the end of the text", "-"},
        // Strings.
        {"every escape", withName(R"(\"\\\/\b\f\n\r\t\u0041\u00e9\u4e2d\ud83d\ude00)")},
        {"an escaped NUL in the name", withName(R"(a\u0000b)")},
        {"an unknown escape", withName(R"(\x)")},
        {"an escape at the end", R"(["\)"},
        {"a short \\u", withName(R"(\u12)")},
        {"a \\u that is not hex", withName(R"(\u12G4)")},
        {"a high surrogate alone", withName(R"(\ud83d)")},
        {"a high surrogate and a letter", withName(R"(\ud83dx)")},
        {"a high surrogate and a backslash", withName(R"(\ud83d\n)")},
        {"a high surrogate and a non-surrogate", withName(R"(\ud83d\u0041)")},
        {"a high surrogate and a short one", withName(R"(\ud83d\ude0)")},
        {"two high surrogates", withName(R"(\ud83d\ud83d)")},
        {"a low surrogate alone", withName(R"(\ude00)")},
        {"surrogate bounds", withName(R"(\udbff\udfff\ud800\udc00)")},
        {"a raw tab", withName("a\tb")},
        {"a raw newline", withName("a\nb")},
        {"a raw unit separator", withName("\x1F")},
        {"DEL is plain", withName("\x7F")},
        {"unclosed", R"(["abc)"},
        {"UTF-8: two bytes", withName("\xC2\x80\xDF\xBF")},
        {"UTF-8: overlong two", withName("\xC0\x80")},
        {"UTF-8: C1", withName("\xC1\xBF")},
        {"UTF-8: a lone continuation", withName("\x80")},
        {"UTF-8: three bytes", withName("\xE0\xA0\x80\xE1\x80\x80\xEC\xBF\xBF\xEE\x80\x80\xEF\xBF\xBF")},
        {"UTF-8: overlong three", withName("\xE0\x9F\xBF")},
        {"UTF-8: a surrogate", withName("\xED\xA0\x80")},
        {"UTF-8: below the surrogates", withName("\xED\x9F\xBF")},
        {"UTF-8: four bytes", withName("\xF0\x90\x80\x80\xF1\x80\x80\x80\xF3\xBF\xBF\xBF\xF4\x8F\xBF\xBF")},
        {"UTF-8: overlong four", withName("\xF0\x8F\xBF\xBF")},
        {"UTF-8: past U+10FFFF", withName("\xF4\x90\x80\x80")},
        {"UTF-8: F5", withName("\xF5\x80\x80\x80")},
        {"UTF-8: FF", withName("\xFF")},
        {"UTF-8: cut by the quote", withName("\xE2\x82")},
        {"UTF-8: cut by the end", "[\"\xF0\x90\x80"},
        {"UTF-8: a NUL for a continuation", withName(std::string("\xC3\0", 2))},
        // The three members.
        {"no tid", R"({"name": "N", "requires_reboot": true})"},
        {"no name", R"({"tid": "0x1", "requires_reboot": true})"},
        {"no requires_reboot", R"({"tid": "0x1", "name": "N"})"},
        {"tid a number", R"({"tid": 1, "name": "N", "requires_reboot": true})"},
        {"tid an object", R"({"tid": {"tid": "0x1"}, "name": "N", "requires_reboot": true})"},
        {"name an array", R"({"tid": "0x1", "name": ["N"], "requires_reboot": true})"},
        {"name null", R"({"tid": "0x1", "name": null, "requires_reboot": true})"},
        {"requires_reboot a string", R"({"tid": "0x1", "name": "N", "requires_reboot": "true"})"},
        {"requires_reboot 0", R"({"tid": "0x1", "name": "N", "requires_reboot": 0})"},
        {"keys escaped", R"({"t\u0069d": "0x1", "n\u0061me": "N", "requires\u005freboot": false})"},
        {"a key with a NUL after it", R"({"tid\u0000": "0x1", "name": "N", "requires_reboot": false})"},
        {"a key in capitals", R"({"TID": "0x1", "name": "N", "requires_reboot": false})"},
        {"a longer key", R"({"requires_reboot_": false, "tid": "0x1", "name": "N"})"},
        {"the last of a repeated key counts",
         R"({"tid": "0x1", "name": 5, "requires_reboot": false, "name": "Last", "tid": "0x2"})"},
        {"the last is of the wrong type", R"({"tid": "0x1", "name": "First", "requires_reboot": false, "name": [1]})"},
        {"the last is an object", R"({"tid": "0x1", "name": "N", "requires_reboot": true, "requires_reboot": {}})"},
        {"members of an inner object are not the manifest's",
         R"({"inner": {"tid": "0x1", "name": "N", "requires_reboot": true}})"},
        {"inner members before the manifest's", withExtra(R"({"name": 1, "tid": [], "requires_reboot": "x"})")},
        {"inner members after the manifest's",
         R"({"tid": "0x1", "name": "N", "requires_reboot": true, "x": {"a": 1, "name": 5, "tid": "0x2"}})"},
        {"the manifest in an array", R"([{"tid": "0x1", "name": "N", "requires_reboot": true}])"},
        {"the excluded id before the other keys", R"({"tid": "0x420000000007e51a"})"},
        {"the excluded id before a broken key", R"({"tid": "420000000007E51A", "name": 1})"},
        // The id as a hexadecimal C string.
        {"tid with blanks before", withTid(" \t0x1F")},
        {"tid with escaped blanks before", withTid(R"(\n\t\r\f\u000b 0x1F)")},
        {"tid with a plus", withTid("+0x1F")},
        {"tid with a minus", withTid("-0x1F")},
        {"tid of two signs", withTid("+-1")},
        {"tid of a prefix alone", withTid("0x")},
        {"tid of a prefix and no digit", withTid("0xg")},
        {"tid of two prefixes", withTid("0x0x5")},
        {"tid in capitals", withTid("0XABCDEF")},
        {"tid without digits", withTid("zz")},
        {"tid empty", withTid("")},
        {"tid of 16 digits", withTid("FFFFFFFFFFFFFFFF")},
        {"tid of 17 digits", withTid("10000000000000000")},
        {"tid of 17 digits, negated", withTid("-10000000000000000")},
        {"tid with leading zeros", withTid("0000000000000000000000001")},
        {"tid cut by an escaped NUL", withTid(R"(0x12\u000034)")},
        {"tid of UTF-8", withTid("\xC3\xA9")},
    };
    for (const Case& c : cases) {
        // Comparing the descriptions covers the reason and its details in one check. EXPECT lets
        // the remaining cases run after a mismatch, and the label says which text it was.
        EXPECT_EQ(describeJudgement(classifyManifest(c.text)), describeJudgement(judgedByTheLibrary(c.text)))
            << c.what;
    }
}

TEST(ManifestJson, ValuesOfTheRequiredTypes) {
    // The library names the types so; the catalogue's words for a wrong one are these.
    const std::vector<std::pair<JsonType, const char*>> names = {
        {JsonType::Null, "null"},     {JsonType::Boolean, "boolean"}, {JsonType::Number, "number"},
        {JsonType::String, "string"}, {JsonType::Array, "array"},     {JsonType::Object, "object"},
    };
    // STREQ compares the characters, where EXPECT_EQ on two char pointers would compare addresses.
    // A changed word here would change verdicts such as tid is a number, not a string.
    for (const auto& [type, name] : names) EXPECT_STREQ(jsonTypeName(type), name);
    // None has no word, so whoever turns a type into text must deal with the null first: a
    // std::string cannot be built from it.
    EXPECT_EQ(jsonTypeName(JsonType::None), nullptr);

    // The escapes differ in how they decode: a surrogate pair, a single unit beyond ASCII, and two
    // that stand for the character after the backslash. 0xD83D and 0xDE00 combine to 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600, which takes four bytes in UTF-8.
    const std::string text = withName(R"(\ud83d\ude00 \u00e9 \\ \/)");
    const ManifestJson json = readManifestJson(text);
    // Ends the test if the text was refused, as the checks below need the members that were found.
    ASSERT_TRUE(json.valid);
    // Decoding takes the text again along with json.name, so it has to be the same text that was
    // read. U+00E9 becomes the bytes C3 A9, and the last two escapes lose their backslash.
    EXPECT_EQ(decodeJsonString(text, json.name), "\xF0\x9F\x98\x80 \xC3\xA9 \\ /");
    // withName writes true, so this checks that the literal's value came through and not just its
    // type.
    EXPECT_TRUE(json.requiresReboot.boolean);
}

}  // namespace
