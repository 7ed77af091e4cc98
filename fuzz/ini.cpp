// The settings file: any bytes as /config/orvo/config.ini, parsed, and the
// key combo taken from it. The parser drops every blank, keeps the first of
// a repeated key, and the combo holds only buttons of the key table.
#include <orvo.hpp>

#include <cctype>
#include <cstdint>
#include <string>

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

    // The dialect: no blank survives anywhere, keys and values hold no '='.
    const orvo::hlp::ini::IniData ini = orvo::hlp::ini::parseIni(text);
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

    // Combos and key names on the raw bytes.
    FUZZ_CHECK((orvo::hlp::comboStringToKeys(text) & ~keys) == 0);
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
