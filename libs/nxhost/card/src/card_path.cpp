#include "card_path.hpp"
#include "nxhost/results.hpp"

#include <switch/fs.h>
#include <switch/result.h>

#include <array>

namespace nxhost {

namespace {

/* A table, not two tests a byte: every file-system call hashes each name of its path. */
constexpr std::array<char, 256> Lower = [] {
    std::array<char, 256> table{};
    for (unsigned c = 0; c < 256; c++) table[c] = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return table;
}();

char lower(char c) { return Lower[static_cast<unsigned char>(c)]; }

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
    if (path.size() > CardPathMax) return fsResult(FsError_TooLongPath);
    if (path.empty() || path.front() != '/') return fsResult(FsError_InvalidPath);
    // A name at a time, in order, so the first bad one decides the result; its end found at once and
    // its characters tested without a branch each, since every file-system call splits its path.
    for (size_t start = 1; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view name = path.substr(start, end - start);
        start = end + 1;
        if (name.empty()) continue;
        unsigned bad = 0;
        for (const char c : name) bad |= !Storable[static_cast<unsigned char>(c)];
        if (bad != 0) return fsResult(FsError_InvalidCharacter);
        if (name == "." || name == "..") return fsResult(FsError_InvalidPath);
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
    return key.empty() ? "/" : key;
}

}  // namespace nxhost
