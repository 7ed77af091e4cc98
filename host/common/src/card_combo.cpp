#include "velkorhost/card_combo.hpp"

#include <orvo.hpp>

#include <cinttypes>
#include <cstdio>
#include <string>

namespace velkorhost {

u64 comboOnCard(nxhost::SdCard& card, u64 fallback, const char* name) {
    Handle fsHandle = 0, file = 0;
    if (card.openFileSystem(&fsHandle) != 0) return fallback;
    orvo::hlp::ScopeGuard fsGuard([&] { card.closeFileSystem(fsHandle); });
    if (card.openFile(fsHandle, orvo::hlp::ini::CONFIG_FILE, FsOpenMode_Read, &file) != 0) return fallback;
    orvo::hlp::ScopeGuard fileGuard([&] { card.closeFile(file); });

    s64 size = 0;
    if (card.fileSize(file, &size) != 0 || size < 0) return fallback;
    // The framework does not read so large a file either, and says nothing: the user hears it here.
    if (size > orvo::hlp::ini::MaxSettingsFileSize) {
        if (name != nullptr) {
            std::fprintf(stderr,
                         "%s: %s is %" PRId64 " bytes, more than the %" PRId64
                         " a settings file may have: ignored, the key combo is %s\n",
                         name, orvo::hlp::ini::CONFIG_FILE, size, orvo::hlp::ini::MaxSettingsFileSize,
                         orvo::hlp::keysToComboString(fallback).c_str());
        }
        return fallback;
    }
    std::string text(size_t(size), '\0');
    u64 read = 0;
    if (card.readFile(file, 0, text.data(), text.size(), &read) != 0 || read != u64(size)) return fallback;

    // Decoded by the framework itself, so the front ends press what the overlay waits for.
    const u64 keys = orvo::hlp::ini::configuredComboInText(text);
    return keys != 0 ? keys : fallback;
}

}  // namespace velkorhost
