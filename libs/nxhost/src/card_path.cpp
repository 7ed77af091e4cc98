#include "card_path.hpp"
#include "nxhost/results.hpp"

#include <switch/fs.h>
#include <switch/result.h>

namespace nxhost {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

/** Characters that FAT and exFAT names cannot hold (the separator aside). */
bool storable(unsigned char c) {
    if (c < 0x20 || c == 0x7F) return false;
    switch (c) {
        case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
            return false;
        default:
            return true;
    }
}

}  // namespace

Result splitCardPath(std::string_view path, std::vector<std::string>* names) {
    names->clear();
    if (path.size() > CardPathMax) return MAKERESULT(Module_Fs, FsError_TooLongPath);
    if (path.empty() || path.front() != '/') return MAKERESULT(Module_Fs, FsError_InvalidPath);
    size_t pos = 0;
    while (pos < path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        std::string_view name = path.substr(pos, end - pos);
        pos = end + 1;
        if (name.empty()) continue;
        if (name == "." || name == "..") return MAKERESULT(Module_Fs, FsError_InvalidPath);
        for (char c : name) {
            if (!storable(static_cast<unsigned char>(c))) return MAKERESULT(Module_Fs, FsError_InvalidCharacter);
        }
        names->emplace_back(name);
    }
    return 0;
}

bool sameCardName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string cardPathKey(const std::vector<std::string>& names) {
    std::string key;
    for (const std::string& n : names) {
        key += '/';
        for (char c : n) key += lower(c);
    }
    return key.empty() ? "/" : key;
}

}  // namespace nxhost
