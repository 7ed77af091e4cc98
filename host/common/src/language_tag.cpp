#include "velkorhost/language_tag.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "nxhost/languages.hpp"

namespace velkorhost {

namespace {

bool allOf(std::string_view s, int (*is)(int)) {
    return std::all_of(s.begin(), s.end(), [is](unsigned char c) { return is(c) != 0; });
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool among(std::string_view region, std::initializer_list<std::string_view> regions) {
    return std::find(regions.begin(), regions.end(), region) != regions.end();
}

/** The console's language for a language subtag, its script (lower case, or empty) and region (the same). */
std::optional<std::string_view> pick(const std::string& language, const std::string& script, const std::string& region) {
    // The console offers Chinese by script; zh-CN and zh-TW are reached by their own spelling.
    if (language == "zh") {
        if (script == "hant") return "zh-Hant";
        if (script == "hans") return "zh-Hans";
        return among(region, {"tw", "hk", "mo"}) ? "zh-Hant" : "zh-Hans";
    }
    // Regions as the Unicode locale data groups them: US English for the US and its territories,
    // the international (British) kind elsewhere; Latin American Spanish for es-419's countries.
    if (language == "en") {
        return region.empty() || among(region, {"us", "as", "gu", "mp", "pr", "um", "vi"}) ? "en-US" : "en-GB";
    }
    if (language == "es") {
        return among(region, {"419", "ar", "bo", "br", "bz", "cl", "co", "cr", "cu", "do", "ec",
                              "gt", "hn", "mx", "ni", "pa", "pe", "pr", "py", "sv", "us", "uy", "ve"})
                   ? "es-419"
                   : "es";
    }
    if (language == "fr") return region == "ca" ? "fr-CA" : "fr";
    if (language == "pt") return region == "br" ? "pt-BR" : "pt";
    for (std::string_view plain : {"ja", "de", "it", "ko", "nl", "ru"}) {
        if (language == plain) return plain;
    }
    return std::nullopt;
}

}  // namespace

std::optional<ConsoleLanguage> consoleLanguageFor(std::string_view text) {
    if (auto tag = nxhost::findLanguageTag(text)) return ConsoleLanguage{*tag, true};

    // A POSIX locale's codeset and modifier say nothing of the language.
    std::string_view rest = text.substr(0, std::min(text.find('.'), text.find('@')));
    std::vector<std::string> subtags;
    while (true) {
        const size_t end = rest.find_first_of("-_");
        const std::string_view subtag = rest.substr(0, end);
        if (subtag.empty() || subtag.size() > 8 || !allOf(subtag, std::isalnum)) return std::nullopt;
        subtags.push_back(lower(subtag));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }

    const std::string& language = subtags[0];
    if (language.size() < 2 || language.size() > 3 || !allOf(language, std::isalpha)) return std::nullopt;
    size_t next = 1;
    std::string script, region;
    if (next < subtags.size() && subtags[next].size() == 4 && allOf(subtags[next], std::isalpha)) {
        script = subtags[next++];
    }
    if (next < subtags.size()) {
        const std::string& s = subtags[next];
        if ((s.size() == 2 && allOf(s, std::isalpha)) || (s.size() == 3 && allOf(s, std::isdigit))) region = s;
    }
    // Variants, extensions and private use after them leave the language as it is.
    if (auto picked = pick(language, script, region)) {
        if (auto tag = nxhost::findLanguageTag(*picked)) return ConsoleLanguage{*tag, false};
    }
    return std::nullopt;
}

}  // namespace velkorhost
