// The settings file: any bytes as /config/orvo/config.ini, parsed, and the
// key combo taken from it. The parser drops every blank, keeps the first of
// a repeated key, and the combo holds only buttons of the key table. It walks
// the text a line and a part at a time, and must give what the dialect's
// algorithm gives on the text split whole into lines and parts (after a
// leading byte-order mark, which the parser skips).
#include <strings.h>

#include <orvo.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "card_files.hpp"
#include "fuzz_check.hpp"
#include "fuzz_console.hpp"

namespace {

constexpr u64 DefaultCombo = HidNpadButton_L | HidNpadButton_Down | HidNpadButton_StickR;

u64 allKeys() {
    u64 all = 0;
    for (const orvo::impl::KeyInfo& info : orvo::impl::KEYS_INFO) all |= info.key;
    return all;
}

bool hasBlankOr(const std::string& s, char c) {
    for (unsigned char ch : s) {
        if (std::isspace(ch) != 0 || ch == c) return true;
    }
    return false;
}

/** The dialect's algorithm as written: every line and every part a string of its own. */
orvo::hlp::ini::IniData splitWhole(const std::string& str) {
    orvo::hlp::ini::IniData iniData;
    std::string lastHeader;
    for (std::string& line : orvo::hlp::split(str, '\n')) {
        line.erase(std::remove_if(line.begin(), line.end(), [](unsigned char c) { return std::isspace(c) != 0; }),
                   line.end());
        if (!line.empty() && line.front() == '[' && line.back() == ']') {
            lastHeader = line.substr(1, line.size() - 2);
            iniData.try_emplace(lastHeader);
            continue;
        }
        std::vector<std::string> parts = orvo::hlp::split(line, '=');
        if (parts.size() == 2) iniData[lastHeader].try_emplace(parts[0], parts[1]);
    }
    return iniData;
}

u64 comboSplitWhole(const std::string& value) {
    u64 keys = 0;
    for (const std::string& part : orvo::hlp::split(value, '+')) {
        for (const orvo::impl::KeyInfo& info : orvo::impl::KEYS_INFO) {
            if (strcasecmp(part.c_str(), info.name) == 0) {
                keys |= info.key;
                break;
            }
        }
    }
    return keys;
}

std::string withCrLf(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A card that holds only the settings file's directory.
    static fuzzsupport::FuzzConsole console({}, [](FsFileSystem* fs) { testsupport::makeCardDirectory(fs, "/config/orvo"); });
    console.reset();
    static const u64 keys = allKeys();
    const std::string text(reinterpret_cast<const char*>(data), size);

    // The dialect as written, walked: the same data and combos.
    const orvo::hlp::ini::IniData ini = orvo::hlp::ini::parseIni(text);
    const bool byteOrderMark = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
    FUZZ_CHECK(ini == splitWhole(byteOrderMark ? text.substr(3) : text));
    FUZZ_CHECK(orvo::hlp::ini::configuredComboInText(text) == orvo::hlp::ini::configuredCombo(ini));
    FUZZ_CHECK(orvo::hlp::comboStringToKeys(text) == comboSplitWhole(text));

    // No blank survives anywhere, keys and values hold no '='.
    for (const auto& [section, entries] : ini) {
        FUZZ_CHECK(!hasBlankOr(section, '\n'));
        for (const auto& [key, value] : entries) {
            FUZZ_CHECK(!hasBlankOr(key, '='));
            FUZZ_CHECK(!hasBlankOr(value, '='));
            FUZZ_CHECK((orvo::hlp::comboStringToKeys(value) & ~keys) == 0);
        }
    }
    // Carriage returns vanish with the other blanks: CR LF line ends read like LF.
    FUZZ_CHECK(orvo::hlp::ini::parseIni(withCrLf(text)) == ini);

    // Key names on the raw bytes.
    FUZZ_CHECK((orvo::hlp::stringToKeyCode(text) & ~keys) == 0);

    // The whole way from the card: the combo of [orvo] key_combo, else the default.
    FUZZ_CHECK(testsupport::writeCardFile(&console.fs, "/config/orvo/config.ini", text));
    orvo::cfg::launchCombo = DefaultCombo;
    orvo::impl::parseOverlaySettings();
    u64 expected = 0;
    if (auto section = ini.find("orvo"); section != ini.end()) {
        if (auto key = section->second.find("key_combo"); key != section->second.end()) {
            expected = orvo::hlp::comboStringToKeys(key->second);
        }
    }
    FUZZ_CHECK(orvo::cfg::launchCombo == (expected != 0 ? expected : DefaultCombo));
    FUZZ_CHECK(console.handlesLeft() == 0);
    return 0;
}
