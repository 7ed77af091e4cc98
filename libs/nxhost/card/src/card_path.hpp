#pragma once

// Card paths as the card's file system reads them: syntax and name matching.

#include <switch/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace nxhost {

/** The longest card path, without its NUL. */
inline constexpr size_t CardPathMax = 768;

/**
 * Splits an absolute card path into its names, which point into @p path. Fails with a Module_Fs result
 * for a path that is too long, not absolute, names "." or "..", or holds a
 * character the card's file system cannot store. Repeated and trailing
 * slashes are ignored; "/" gives no names.
 */
Result splitCardPath(std::string_view path, std::vector<std::string_view>* names);

/** Whether two names denote the same entry on the card (ASCII letters ignore case). */
bool sameCardName(std::string_view a, std::string_view b);

/** Hashing and comparing names as the card matches them, for maps of the entries by name. */
struct CardNameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const;
};
struct CardNameEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return sameCardName(a, b); }
};

/** A path's names joined in lower case: one key for every spelling of a path. */
std::string cardPathKey(const std::vector<std::string_view>& names);

}  // namespace nxhost
