#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace nxhost {

/** The console's language tags, indexed by SetLanguage. */
std::span<const std::string_view> languageTags();

/** The console's tag that @p text spells, in any case ("EN-us" is "en-US"); nothing if none. */
std::optional<std::string_view> findLanguageTag(std::string_view text);

}  // namespace nxhost
