// The settings services (set, set:sys): the system language comes from the console's configuration.
#include <switch.h>

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "call.hpp"
#include "nxhost/languages.hpp"
#include "nxhost/results.hpp"
#include "nxhost/services.hpp"

using nxhost::Call;
using nxhost::Console;
using nxhost::format;

namespace {

// Answers language and firmware queries from the console's configuration. A language takes three
// forms: its tag text, a 64-bit code packing the tag's bytes, and a SetLanguage index into the
// list of tags. packTag and unpackCode go between text and code, while setMakeLanguage and
// setMakeLanguageCode go between code and index. The system language and firmware queries also
// fail when their session is not open; the two conversions heed only injected failures.
constexpr const char* SetName = "set";
constexpr const char* SetSysName = "set:sys";
constexpr nxhost::ServiceRef Set(SetName);
constexpr nxhost::ServiceRef SetSys(SetSysName);

const Result InvalidLanguage = nxhost::settingsResult(SettingsError_InvalidLanguage);

/** A language code holds the tag's ASCII bytes, first character in the lowest byte. */
bool packTag(std::string_view tag, u64* code) {
    // Eight bytes is the most a code can hold. On refusal the output stays untouched.
    if (tag.empty() || tag.size() > sizeof(u64)) return false;
    u64 v = 0;
    // For "en" this gives 0x65 | 0x6E << 8 = 0x6E65. The cast to u8 keeps a byte of 0x80 or above
    // from sign-extending over the higher ones.
    for (size_t i = 0; i < tag.size(); i++) v |= u64(u8(tag[i])) << (8 * i);
    *code = v;
    return true;
}

std::string unpackCode(u64 code) {
    std::string tag;
    for (size_t i = 0; i < sizeof(u64); i++) {
        const char c = char((code >> (8 * i)) & 0xFF);
        // Shorter tags end at their first zero byte. A tag of eight characters has none, and the
        // loop bound ends it instead.
        if (c == '\0') break;
        tag += c;
    }
    return tag;
}

}  // namespace

extern "C" {

Result setInitialize(void) { return nxhost::openServiceCall("setInitialize", SetName); }
void setExit(void) { nxhost::closeServiceCall("setExit", SetName); }
Result setsysInitialize(void) { return nxhost::openServiceCall("setsysInitialize", SetSysName); }
void setsysExit(void) { nxhost::closeServiceCall("setsysExit", SetSysName); }

Result setGetSystemLanguage(u64* language_code) {
    Call call("setGetSystemLanguage", Set);
    const std::string& tag = Console::get().config().language;
    auto args = [&] { return format("\"%s\"", tag.c_str()); };
    if (Result rc = call.failure()) return call.done(rc, args);
    if (language_code == nullptr) return call.done(PLATFORM_RESULT(BadInput), args);
    // A configured tag that is empty or longer than eight bytes is reported as an invalid
    // language, with nothing written.
    return call.done(packTag(tag, language_code) ? 0 : InvalidLanguage, args);
}

// The two conversions are the library's own work: no session needed.
Result setMakeLanguage(u64 language_code, SetLanguage* language) {
    Call call("setMakeLanguage");
    const std::string tag = unpackCode(language_code);
    // A negative value means no match yet; it is also what the log shows when the conversion
    // fails.
    int found = -1;
    auto args = [&] { return format("0x%lX \"%s\", language=%d", language_code, tag.c_str(), found); };
    if (Result rc = call.injected()) return call.done(rc, args);
    if (language == nullptr) return call.done(PLATFORM_RESULT(BadInput), args);
    u64 expected = 0;
    const std::span<const std::string_view> tags = nxhost::languageTags();
    // The list must hold at least SetLanguage_Total tags, in the order of the enum, since the
    // position becomes the result. The loop runs on after a match, so of two equal tags the later
    // would win.
    for (int i = 0; i < SetLanguage_Total; i++) {
        // Compare whole codes: a tag with bytes after a NUL is no tag.
        if (packTag(tags[i], &expected) && expected == language_code) found = i;
    }
    if (found < 0) return call.done(InvalidLanguage, args);
    *language = SetLanguage(found);
    return call.done(0, args);
}

Result setMakeLanguageCode(SetLanguage language, u64* language_code) {
    Call call("setMakeLanguageCode");
    auto args = [&] { return format("language=%d", int(language)); };
    if (Result rc = call.injected()) return call.done(rc, args);
    if (language_code == nullptr) return call.done(PLATFORM_RESULT(BadInput), args);
    // Must precede the lookup below, because indexing a span does not check its bounds.
    if (int(language) < 0 || int(language) >= SetLanguage_Total) return call.done(InvalidLanguage, args);
    packTag(nxhost::languageTags()[language], language_code);
    return call.done(0, args);
}

Result setsysGetFirmwareVersion(SetSysFirmwareVersion* out) {
    Call call("setsysGetFirmwareVersion", SetSys);
    const u32 version = Console::get().config().firmware;
    auto args = [&] {
        return format("-> %u.%u.%u", HOSVER_MAJOR(version), HOSVER_MINOR(version), HOSVER_MICRO(version));
    };
    if (Result rc = call.failure()) return call.done(rc, args);
    if (out == nullptr) return call.done(PLATFORM_RESULT(BadInput), args);
    *out = SetSysFirmwareVersion{};
    out->major = u8(HOSVER_MAJOR(version));
    out->minor = u8(HOSVER_MINOR(version));
    out->micro = u8(HOSVER_MICRO(version));
    // Built from the bytes just stored, so the text agrees with the numeric fields. The size limit
    // cuts a longer text and keeps the terminator.
    std::snprintf(out->display_version, sizeof out->display_version, "%u.%u.%u", out->major, out->minor, out->micro);
    return call.done(0, args);
}

}  // extern "C"
