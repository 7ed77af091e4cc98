// The settings file and the key combo: the key table and names, [orvo] key_combo, and the combo in force.
#pragma once

#include <strings.h>
#include <switch.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "orvo/scope_guard.hpp"

namespace orvo {

namespace cfg {

/** The buttons that open and close the overlay: L + d-pad down + right stick press unless the settings say otherwise.
 */
inline u64 launchCombo = HidNpadButton_L | HidNpadButton_Down | HidNpadButton_StickR;

}  // namespace cfg

namespace impl {

/** One row of the key table: a button mask, its name in the settings and its symbol in the extension font. */
struct KeyInfo {
    u64 key;
    const char* name;
    const char* glyph;
};

inline constexpr std::array<KeyInfo, 18> KEYS_INFO = {{
    {HidNpadButton_L, "L", "\uE0A4"},
    {HidNpadButton_R, "R", "\uE0A5"},
    {HidNpadButton_ZL, "ZL", "\uE0A6"},
    {HidNpadButton_ZR, "ZR", "\uE0A7"},
    {HidNpadButton_AnySL, "SL", "\uE0A8"},
    {HidNpadButton_AnySR, "SR", "\uE0A9"},
    {HidNpadButton_Left, "DLEFT", "\uE07B"},
    {HidNpadButton_Up, "DUP", "\uE079"},
    {HidNpadButton_Right, "DRIGHT", "\uE07C"},
    {HidNpadButton_Down, "DDOWN", "\uE07A"},
    {HidNpadButton_A, "A", "\uE0A0"},
    {HidNpadButton_B, "B", "\uE0A1"},
    {HidNpadButton_X, "X", "\uE0A2"},
    {HidNpadButton_Y, "Y", "\uE0A3"},
    {HidNpadButton_StickL, "LS", "\uE08A"},
    {HidNpadButton_StickR, "RS", "\uE08B"},
    {HidNpadButton_Minus, "MINUS", "\uE0B6"},
    {HidNpadButton_Plus, "PLUS", "\uE0B5"},
}};

}  // namespace impl

namespace hlp {

/** Splits @p str at every @p delim: n delimiters give n + 1 parts, empty ones included. */
inline std::vector<std::string> split(const std::string& str, char delim) {
    std::vector<std::string> out;
    std::size_t previous = 0;
    std::size_t current = str.find(delim);
    while (current != std::string::npos) {
        out.push_back(str.substr(previous, current - previous));
        previous = current + 1;
        current = str.find(delim, previous);
    }
    out.push_back(str.substr(previous));
    return out;
}

namespace ini {

/** Section name to key to value; names compare exactly. */
using IniData = std::map<std::string, std::map<std::string, std::string>>;

inline constexpr char CONFIG_FILE[] = "/config/orvo/config.ini";

/**
 * Parses the settings dialect: every blank anywhere in a line is dropped,
 * "[name]" opens (or reopens) a section, "key=value" adds a key unless the
 * section already has it; anything else is ignored. No comments.
 */
inline IniData parseIni(const std::string& str) {
    IniData iniData;
    std::string lastHeader;

    for (std::string& line : split(str, '\n')) {
        line.erase(std::remove_if(line.begin(), line.end(), [](unsigned char c) { return std::isspace(c) != 0; }),
                   line.end());

        if (!line.empty() && line.front() == '[' && line.back() == ']') {
            lastHeader = line.substr(1, line.size() - 2);
            iniData.try_emplace(lastHeader);
            continue;
        }

        std::vector<std::string> parts = split(line, '=');
        if (parts.size() == 2) iniData[lastHeader].try_emplace(parts[0], parts[1]);
    }

    return iniData;
}

/** The framework's settings from the SD card; empty when the card or the file cannot be read whole. */
inline IniData readOverlaySettings() {
    FsFileSystem fsSdmc;
    if (R_FAILED(fsOpenSdCardFileSystem(&fsSdmc))) return {};
    ScopeGuard fsGuard([&] { fsFsClose(&fsSdmc); });

    // The system library reads FS_MAX_PATH bytes of every path; on the heap, off the poller's small stack.
    std::string configPath(FS_MAX_PATH, '\0');
    std::memcpy(configPath.data(), CONFIG_FILE, sizeof CONFIG_FILE);

    FsFile fileConfig;
    if (R_FAILED(fsFsOpenFile(&fsSdmc, configPath.c_str(), FsOpenMode_Read, &fileConfig))) return {};
    ScopeGuard fileGuard([&] { fsFileClose(&fileConfig); });

    s64 configFileSize = 0;
    if (R_FAILED(fsFileGetSize(&fileConfig, &configFileSize)) || configFileSize < 0) return {};

    std::string configFileData(std::size_t(configFileSize), '\0');
    u64 readSize = 0;
    const Result rc =
        fsFileRead(&fileConfig, 0, configFileData.data(), configFileData.size(), FsReadOption_None, &readSize);
    if (R_FAILED(rc) || readSize != u64(configFileSize)) return {};

    return parseIni(configFileData);
}

}  // namespace ini

/** The button mask of a key name, ignoring letter case; 0 for an unknown name. */
inline u64 stringToKeyCode(const std::string& value) {
    for (const impl::KeyInfo& keyInfo : impl::KEYS_INFO) {
        if (strcasecmp(value.c_str(), keyInfo.name) == 0) return keyInfo.key;
    }
    return 0;
}

/** The buttons of a combo written as names joined by "+"; unknown names add nothing. */
inline u64 comboStringToKeys(const std::string& value) {
    u64 keyCombo = 0;
    for (const std::string& key : split(value, '+')) keyCombo |= stringToKeyCode(key);
    return keyCombo;
}

/** The settings name of exactly the button mask @p key ("DDOWN" for d-pad down), or null. */
inline const char* keyCodeToString(u64 key) {
    for (const impl::KeyInfo& keyInfo : impl::KEYS_INFO) {
        if (keyInfo.key == key) return keyInfo.name;
    }
    return nullptr;
}

/** @p keys as the settings write a combo: the names of the buttons all of whose bits are set, joined by "+". */
inline std::string keysToComboString(u64 keys) {
    std::string combo;
    for (const impl::KeyInfo& keyInfo : impl::KEYS_INFO) {
        if ((keys & keyInfo.key) != keyInfo.key) continue;
        if (!combo.empty()) combo += '+';
        combo += keyInfo.name;
    }
    return combo;
}

/** Every button the settings can name. */
inline u64 allKeyCodes() {
    u64 keys = 0;
    for (const impl::KeyInfo& keyInfo : impl::KEYS_INFO) keys |= keyInfo.key;
    return keys;
}

namespace ini {

/** The key combo @p settings configure (section "orvo", key "key_combo"); 0 when they name no known button. */
inline u64 configuredCombo(const IniData& settings) {
    std::string comboValue;
    if (auto section = settings.find("orvo"); section != settings.end()) {
        if (auto key = section->second.find("key_combo"); key != section->second.end()) comboValue = key->second;
    }
    return comboStringToKeys(comboValue);
}

}  // namespace ini

}  // namespace hlp

namespace impl {

/** Takes the key combo from the settings file; the default stays unless a known button is named. */
inline void parseOverlaySettings() {
    const u64 decodedKeys = hlp::ini::configuredCombo(hlp::ini::readOverlaySettings());
    if (decodedKeys != 0) cfg::launchCombo = decodedKeys;
}

}  // namespace impl

}  // namespace orvo
