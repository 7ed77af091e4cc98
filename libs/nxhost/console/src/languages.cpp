// The console's language tags: the system settings' codes and the command line's --lang.
#include "nxhost/languages.hpp"

#include <switch.h>

#include <algorithm>
#include <cctype>
#include <iterator>

namespace nxhost {

namespace {

// The array's position is the language code, so entries must keep the order of the system's codes;
// the assertion below checks only their number.
constexpr std::string_view LanguageTags[] = {
    "ja", "en-US", "fr", "de", "it", "es", "zh-CN", "ko", "nl", "pt", "ru", "zh-TW", "en-GB", "fr-CA", "es-419",
    "zh-Hans", "zh-Hant", "pt-BR",
};
static_assert(std::size(LanguageTags) == SetLanguage_Total);

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    // Taking unsigned char keeps tolower's argument non-negative, as it requires.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

}  // namespace

std::span<const std::string_view> languageTags() { return LanguageTags; }

// Returns the table's own spelling, so "EN-us" gives "en-US", while a bare "en" matches nothing.
std::optional<std::string_view> findLanguageTag(std::string_view text) {
    for (std::string_view tag : LanguageTags) {
        if (sameIgnoringCase(tag, text)) return tag;
    }
    return std::nullopt;
}

}  // namespace nxhost
