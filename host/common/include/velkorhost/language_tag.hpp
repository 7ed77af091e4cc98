#pragma once

#include <optional>
#include <string_view>

namespace velkorhost {

/** The console language a --lang value names. */
struct ConsoleLanguage {
    std::string_view tag;  ///< one of nxhost::languageTags()
    bool exact = false;    ///< the value was that tag, in some case
};

/**
 * The console's tag spelt in any case, or the console language that a tag of
 * BCP 47 (ja-JP, en, zh-Hant-TW) or a POSIX locale name (ja_JP.UTF-8) names;
 * nothing when it names none of them.
 */
std::optional<ConsoleLanguage> consoleLanguageFor(std::string_view text);

}  // namespace velkorhost
