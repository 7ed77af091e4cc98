/*
 * Splits a card path into checked names and compares names without regard to ASCII case.
 * splitCardPath() gives views into the caller's string, which must outlive them. Comparing,
 * hashing and key making share one lower(), so names that compare equal also hash alike and give
 * the same key.
 */
#include "card_path.hpp"
#include "nxhost/results.hpp"

#include <switch/fs.h>
#include <switch/result.h>

#include <array>

namespace nxhost {

namespace {

// Folds A to Z only; bytes of accented letters stay as they are, whatever the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

/** Characters that FAT and exFAT names cannot hold (the separator aside). */
constexpr bool storable(unsigned char c) {
    if (c < 0x20 || c == 0x7F) return false;
    switch (c) {
        case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
            return false;
        default:
            return true;
    }
}

constexpr std::array<bool, 256> Storable = [] {
    std::array<bool, 256> table{};
    for (unsigned c = 0; c < 256; c++) table[c] = storable(static_cast<unsigned char>(c));
    return table;
}();

}  // namespace

Result splitCardPath(std::string_view path, std::vector<std::string_view>* names) {
    names->clear();
    if (path.size() > CardPathMax) return MAKERESULT(Module_Fs, FsError_TooLongPath);
    if (path.empty() || path.front() != '/') return MAKERESULT(Module_Fs, FsError_InvalidPath);
    names->reserve(8);
    // One pass: names are checked in order, so the first bad one decides the result.
    size_t start = 1;
    // Runs one past the last character, so the end closes a name as a slash does: "/a//b/" gives a
    // and b, the empty names being skipped.
    for (size_t i = 1; i <= path.size(); i++) {
        if (i < path.size() && path[i] != '/') {
            // The cast keeps bytes above 0x7F from becoming a negative index where char is signed.
            if (!Storable[static_cast<unsigned char>(path[i])]) return MAKERESULT(Module_Fs, FsError_InvalidCharacter);
            continue;
        }
        const std::string_view name = path.substr(start, i - start);
        start = i + 1;
        if (name.empty()) continue;
        if (name == "." || name == "..") return MAKERESULT(Module_Fs, FsError_InvalidPath);
        names->push_back(name);
    }
    return 0;
}

bool sameCardName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a == b) return true;  // the usual case, compared wide
    for (size_t i = 0; i < a.size(); i++) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

size_t CardNameHash::operator()(std::string_view name) const {
    size_t h = 14695981039346656037ull;
    for (char c : name) h = (h ^ static_cast<unsigned char>(lower(c))) * 1099511628211ull;
    return h;
}

std::string cardPathKey(const std::vector<std::string_view>& names) {
    std::string key;
    for (std::string_view n : names) {
        key += '/';
        for (char c : n) key += lower(c);
    }
    // No names means the root: {} gives "/", while {"Foo", "a"} gives "/foo/a".
    return key.empty() ? "/" : key;
}

}  // namespace nxhost
