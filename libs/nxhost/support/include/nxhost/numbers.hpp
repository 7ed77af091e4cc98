#pragma once

// Numbers read from text that must be nothing else: the fault rules, scripts and command lines
// all refuse a sign, space or anything after the digits where a number stands.

#include <switch/types.h>

#include <charconv>
#include <string_view>
#include <system_error>

namespace nxhost {

/**
 * @p text, the whole of it, as a number in @p base into @p out: digits only (a minus first for a
 * signed T); false when empty, anything else is there, or it does not fit T.
 */
template <class T>
bool parseDigits(std::string_view text, T* out, int base = 10) {
    if (text.empty()) return false;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), *out, base);
    return ec == std::errc() && ptr == text.data() + text.size();
}

/** Decimal, or hexadecimal after 0x or 0X. */
inline bool parseNumber(std::string_view text, u64* out) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        return parseDigits(text.substr(2), out, 16);
    }
    return parseDigits(text, out);
}

}  // namespace nxhost
