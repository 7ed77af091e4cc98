// The settings file and the key combo: the key table and names, [orvo] key_combo, and the combo in force.
#pragma once

#include <strings.h>
#include <switch.h>

#include <array>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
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

/** The button mask of the key name in @p text, read as a C string would be (up to a NUL), ignoring case. */
inline u64 keyCodeOf(std::string_view text) {
    const std::size_t length = strnlen(text.data(), text.size());
    for (const KeyInfo& keyInfo : KEYS_INFO) {
        // Equal over the text's length, and the name ends there too.
        if (strncasecmp(text.data(), keyInfo.name, length) == 0 && keyInfo.name[length] == '\0') return keyInfo.key;
    }
    return 0;
}

/** The buttons of the names in @p value joined by "+", each part looked at in place. */
inline u64 comboKeysOf(std::string_view value) {
    u64 keyCombo = 0;
    std::size_t previous = 0;
    for (;;) {
        const std::size_t current = value.find('+', previous);
        const bool last = current == std::string_view::npos;
        keyCombo |= keyCodeOf(value.substr(previous, last ? std::string_view::npos : current - previous));
        if (last) return keyCombo;
        previous = current + 1;
    }
}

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
 * The largest settings file read. A real one is a few lines; a larger file is treated as one
 * that cannot be read, so that no card can make the overlay's small heap hold it.
 */
inline constexpr s64 MaxSettingsFileSize = 64 * 1024;

/** One line of the settings dialect with its blanks dropped: a section header, a key, or neither. */
struct IniLine {
    enum Kind : u8 { Other, Header, Key };
    Kind kind = Other;
    std::string_view name;   ///< the header's section, or the key
    std::string_view value;  ///< a key's value
};

/**
 * Walks @p str a line at a time, as the dialect reads it, calling @p visit(section, line) for
 * every line until it returns false; section is the last header's name. Lines are taken one by
 * one into a single buffer: splitting a file of newlines whole would make a string per line.
 * A leading UTF-8 byte-order mark is skipped: some editors write one, and the first header
 * would not be recognised behind it.
 */
template <class Visit>
inline void forEachIniLine(const std::string& str, Visit&& visit) {
    static constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
    std::size_t previous = std::string_view(str).substr(0, 3) == ByteOrderMark ? 3 : 0;
    std::string lastHeader;
    std::string line;

    for (;;) {
        const std::size_t current = str.find('\n', previous);
        const std::size_t end = current == std::string::npos ? str.size() : current;
        line.clear();
        for (std::size_t i = previous; i < end;) {
            std::size_t run = i;
            while (run < end && std::isspace(static_cast<unsigned char>(str[run])) == 0) run++;
            line.append(str, i, run - i);
            for (i = run; i < end && std::isspace(static_cast<unsigned char>(str[i])) != 0;) i++;
        }

        IniLine parsed;
        const std::size_t equals = line.find('=');
        if (!line.empty() && line.front() == '[' && line.back() == ']') {
            lastHeader.assign(line, 1, line.size() - 2);
            parsed.kind = IniLine::Header;
            parsed.name = lastHeader;
        } else if (equals != std::string::npos && line.find('=', equals + 1) == std::string::npos) {
            // Exactly two parts at '='.
            parsed.kind = IniLine::Key;
            parsed.name = std::string_view(line).substr(0, equals);
            parsed.value = std::string_view(line).substr(equals + 1);
        }
        if (!visit(std::string_view(lastHeader), parsed) || current == std::string::npos) return;
        previous = current + 1;
    }
}

/**
 * Parses the settings dialect: every blank anywhere in a line is dropped,
 * "[name]" opens (or reopens) a section, "key=value" adds a key unless the
 * section already has it; anything else is ignored. No comments.
 */
inline IniData parseIni(const std::string& str) {
    IniData iniData;
    forEachIniLine(str, [&iniData](std::string_view section, const IniLine& line) {
        if (line.kind == IniLine::Header) iniData.try_emplace(std::string(section));
        if (line.kind == IniLine::Key)
            iniData[std::string(section)].try_emplace(std::string(line.name), std::string(line.value));
        return true;
    });
    return iniData;
}

/**
 * The settings file's text into @p text; false when the card or the file cannot be read whole,
 * or the file is larger than MaxSettingsFileSize (then nothing is read).
 */
inline bool readOverlaySettingsText(std::string* text) {
    FsFileSystem fsSdmc;
    if (R_FAILED(fsOpenSdCardFileSystem(&fsSdmc))) return false;
    ScopeGuard fsGuard([&] { fsFsClose(&fsSdmc); });

    // The system library reads FS_MAX_PATH bytes of every path; on the heap, off the poller's small stack.
    std::string configPath(FS_MAX_PATH, '\0');
    std::memcpy(configPath.data(), CONFIG_FILE, sizeof CONFIG_FILE);

    FsFile fileConfig;
    if (R_FAILED(fsFsOpenFile(&fsSdmc, configPath.c_str(), FsOpenMode_Read, &fileConfig))) return false;
    ScopeGuard fileGuard([&] { fsFileClose(&fileConfig); });

    s64 configFileSize = 0;
    if (R_FAILED(fsFileGetSize(&fileConfig, &configFileSize)) || configFileSize < 0) return false;
    if (configFileSize > MaxSettingsFileSize) return false;

    text->assign(std::size_t(configFileSize), '\0');
    u64 readSize = 0;
    const Result rc = fsFileRead(&fileConfig, 0, text->data(), text->size(), FsReadOption_None, &readSize);
    if (R_FAILED(rc) || readSize != u64(configFileSize)) {
        text->clear();
        return false;
    }
    return true;
}

/** The framework's settings from the SD card; empty when the card or the file cannot be read whole. */
inline IniData readOverlaySettings() {
    std::string text;
    if (!readOverlaySettingsText(&text)) return {};
    return parseIni(text);
}

}  // namespace ini

/** The button mask of a key name, ignoring letter case; 0 for an unknown name. */
inline u64 stringToKeyCode(const std::string& value) { return impl::keyCodeOf(value); }

/** The buttons of a combo written as names joined by "+"; unknown names add nothing. */
inline u64 comboStringToKeys(const std::string& value) { return impl::comboKeysOf(value); }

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

/**
 * The same for the settings text @p str, without its IniData: the first key_combo of a section
 * "orvo" is the one the parsed data keeps.
 */
inline u64 configuredComboInText(const std::string& str) {
    u64 keys = 0;
    forEachIniLine(str, [&keys](std::string_view section, const IniLine& line) {
        if (line.kind != IniLine::Key || section != "orvo" || line.name != "key_combo") return true;
        keys = impl::comboKeysOf(line.value);
        return false;
    });
    return keys;
}

}  // namespace ini

}  // namespace hlp

namespace impl {

/** Takes the key combo from the settings file; the default stays unless a known button is named. */
inline void parseOverlaySettings() {
    std::string text;
    if (!hlp::ini::readOverlaySettingsText(&text)) return;
    const u64 decodedKeys = hlp::ini::configuredComboInText(text);
    if (decodedKeys != 0) cfg::launchCombo = decodedKeys;
}

}  // namespace impl

}  // namespace orvo
