// The settings file on the SD card: the key combo it gives, and reading it when the card fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <orvo.hpp>
#include <string>
#include <vector>

#include "nxhost/console.hpp"
#include "nxhost/faults.hpp"
#include "nxhost/trace.hpp"
#include "temp_dir.hpp"

namespace {

// L (0x40), DDOWN (0x8000) and RS (0x20) together. The tests expect launchCombo to keep this value
// whenever the settings name no known button.
constexpr u64 DefaultCombo = 0x8060;

class SettingsFile : public ::testing::Test {
protected:
    // launchCombo is a global that parseOverlaySettings changes, so it is set back on both sides
    // of a test: before, for a known start, and after, so that other tests in the same process
    // find the default.
    void SetUp() override { orvo::cfg::launchCombo = DefaultCombo; }
    void TearDown() override { orvo::cfg::launchCombo = DefaultCombo; }

    /** Boots a console whose card holds @p config as the settings file, or no file. */
    nxhost::Console& boot(const std::optional<std::string>& config, std::vector<nxhost::FaultRule> faults = {}) {
        return boot(card, config, std::move(faults));
    }

    // Takes the directory as an argument so that a loop can give each case its own card. With no
    // config it writes nothing and keeps what the directory already holds, which the tests that
    // lay out their own files rely on.
    static nxhost::Console& boot(const testsupport::TempDir& dir, const std::optional<std::string>& config,
                                 std::vector<nxhost::FaultRule> faults = {}) {
        if (config) dir.write("config/orvo/config.ini", *config);
        nxhost::ConsoleConfig cfg;
        cfg.sdRoot = dir.path();
        cfg.faults = std::move(faults);
        nxhost::Console& console = nxhost::Console::boot(cfg);
        // fsInitialize gets its service through the service manager, so that session must be open
        // first; it can close once fs has its own.
        smInitialize();
        EXPECT_EQ(fsInitialize(), 0u);
        smExit();
        return console;
    }

    testsupport::TempDir card;
};

TEST_F(SettingsFile, ComboFromTheFile) {
    struct Case {
        const char* what;
        std::optional<std::string> file;
        u64 combo;
    };
    // The configured combo replaces the default instead of adding to it: L+DDOWM gives 0x40 alone.
    // The section line and the ZR line take 7 + 13 = 20 bytes, so 64 * 1024 - 20 newlines before
    // them make exactly 65536 bytes, and one newline more makes 65537, which must be ignored.
    const Case cases[] = {
        {"no file", std::nullopt, DefaultCombo},
        {"empty file", "", DefaultCombo},
        {"one combo", "[orvo]\nkey_combo=ZL+ZR\n", 0x300},
        {"CR LF line ends", "[orvo]\r\nkey_combo=ZL+ZR\r\n", 0x300},
        {"blanks and lower case", "[ orvo ]\n key_combo = zl + zR+ dDown \n", 0x8300},
        {"one valid and one misspelt name", "[orvo]\nkey_combo=L+DDOWM\n", 0x40},
        {"no known name", "[orvo]\nkey_combo=LL+DDOWM\n", DefaultCombo},
        {"empty value", "[orvo]\nkey_combo=\n", DefaultCombo},
        {"a repeated key: the first counts", "[orvo]\nkey_combo=ZL\nkey_combo=ZR\n", 0x100},
        {"a repeated section merges", "[orvo]\nother=1\n[x]\nkey_combo=A\n[orvo]\nkey_combo=ZR\n", 0x200},
        {"wrong-case section", "[ORVO]\nkey_combo=ZR\n", DefaultCombo},
        {"wrong-case key", "[orvo]\nKey_Combo=ZR\n", DefaultCombo},
        {"key outside the section", "key_combo=ZR\n[orvo]\n", DefaultCombo},
        {"a semicolon is part of the key", "[orvo]\n;key_combo=ZR\n", DefaultCombo},
        {"SL and SR name both halves' buttons", "[orvo]\nkey_combo=SL+SR\n", 0xF000000},
        {"other sections around it", "[a]\nkey_combo=A\n[orvo]\nkey_combo=PLUS+MINUS\n[b]\nkey_combo=B", 0xC00},
        {"a leading byte-order mark", "\xEF\xBB\xBF[orvo]\r\nkey_combo=ZL+ZR\r\n", 0x300},
        {"the largest file read", std::string(64 * 1024 - 20, '\n') + "[orvo]\nkey_combo=ZR\n", 0x200},
        {"one byte larger: not read", std::string(64 * 1024 - 19, '\n') + "[orvo]\nkey_combo=ZR\n", DefaultCombo},
        {"a value of plus signs", "[orvo]\nkey_combo=" + std::string(60000, '+') + "Y", 0x8},
    };
    for (const Case& c : cases) {
        testsupport::TempDir dir;
        // A file that names no button leaves launchCombo as it was, so without this reset the "no
        // known name" row would see the 0x40 of the row before it.
        orvo::cfg::launchCombo = DefaultCombo;
        boot(dir, c.file);
        orvo::impl::parseOverlaySettings();
        EXPECT_EQ(orvo::cfg::launchCombo, c.combo) << c.what;
    }
}

TEST_F(SettingsFile, ReadsTheWholeFile) {
    // The last line has no newline and the second section does not hold the combo, yet both must
    // come back.
    boot("[orvo]\nkey_combo=A\n[x]\ny=z");
    const orvo::hlp::ini::IniData expected = {{"orvo", {{"key_combo", "A"}}}, {"x", {{"y", "z"}}}};
    EXPECT_EQ(orvo::hlp::ini::readOverlaySettings(), expected);
}

TEST_F(SettingsFile, FailuresGiveNothingAndCloseWhatWasOpened) {
    struct Case {
        const char* failingOp;
        std::vector<std::string> ops;
    };
    // Each row lists the calls expected when the named one fails: no further reading, then a close
    // for each thing opened so far, the file before the file system. A failed fsFsOpenFile leaves
    // no file to close.
    const Case cases[] = {
        {"fsOpenSdCardFileSystem", {"fsOpenSdCardFileSystem"}},
        {"fsFsOpenFile", {"fsOpenSdCardFileSystem", "fsFsOpenFile", "fsFsClose"}},
        {"fsFileGetSize", {"fsOpenSdCardFileSystem", "fsFsOpenFile", "fsFileGetSize", "fsFileClose", "fsFsClose"}},
        {"fsFileRead",
         {"fsOpenSdCardFileSystem", "fsFsOpenFile", "fsFileGetSize", "fsFileRead", "fsFileClose", "fsFsClose"}},
        {"", {"fsOpenSdCardFileSystem", "fsFsOpenFile", "fsFileGetSize", "fsFileRead", "fsFileClose", "fsFsClose"}},
    };
    for (const Case& c : cases) {
        std::vector<nxhost::FaultRule> faults;
        if (*c.failingOp != 0) faults.push_back(nxhost::FaultRule{c.failingOp});
        nxhost::Console& console = boot("[orvo]\nkey_combo=ZR\n", faults);
        // Capture starts after the boot so that the list holds the calls of the read alone. It is
        // compared before parseOverlaySettings runs, since that reads the card again.
        console.trace().setCapture(true);

        const orvo::hlp::ini::IniData data = orvo::hlp::ini::readOverlaySettings();
        EXPECT_EQ(data.empty(), *c.failingOp != 0) << c.failingOp;
        EXPECT_EQ(console.trace().ops(), c.ops) << c.failingOp;

        orvo::cfg::launchCombo = DefaultCombo;
        orvo::impl::parseOverlaySettings();
        EXPECT_EQ(orvo::cfg::launchCombo, *c.failingOp != 0 ? DefaultCombo : u64(0x200)) << c.failingOp;
    }
}

TEST_F(SettingsFile, AShortReadIsAFailedRead) {
    // What arrives would still parse to a combo: the read's size alone tells it is not the file.
    for (const char* rule : {"fsFileRead=short", "fsFileRead=short:18"}) {
        nxhost::Console& console = boot("[orvo]\nkey_combo=L+ZR\n", {*nxhost::parseFaultRule(rule, nullptr)});
        console.trace().setCapture(true);
        EXPECT_TRUE(orvo::hlp::ini::readOverlaySettings().empty()) << rule;
        EXPECT_EQ(console.trace().ops(), (std::vector<std::string>{"fsOpenSdCardFileSystem", "fsFsOpenFile",
                                                                   "fsFileGetSize", "fsFileRead", "fsFileClose",
                                                                   "fsFsClose"}))
            << rule;

        orvo::cfg::launchCombo = DefaultCombo;
        orvo::impl::parseOverlaySettings();
        EXPECT_EQ(orvo::cfg::launchCombo, DefaultCombo) << rule;
    }
}

TEST_F(SettingsFile, AFileTooLargeIsNotRead) {
    // As one that cannot be read: nothing is read of it, and what it holds counts for nothing.
    for (const s64 size : {orvo::hlp::ini::MaxSettingsFileSize + 1, s64(64) << 30}) {
        testsupport::TempDir dir;
        const std::filesystem::path file = dir.write("config/orvo/config.ini", "[orvo]\nkey_combo=ZR\n");
        // Growing the file keeps the valid lines at its start, so a reader that took only the
        // beginning would set 0x200 and be noticed.
        std::filesystem::resize_file(file, std::uintmax_t(size));
        nxhost::Console& console = boot(dir, std::nullopt);
        console.trace().setCapture(true);

        EXPECT_TRUE(orvo::hlp::ini::readOverlaySettings().empty()) << size;
        EXPECT_EQ(console.trace().ops(), (std::vector<std::string>{"fsOpenSdCardFileSystem", "fsFsOpenFile",
                                                                   "fsFileGetSize", "fsFileClose", "fsFsClose"}))
            << size;
        orvo::cfg::launchCombo = DefaultCombo;
        orvo::impl::parseOverlaySettings();
        EXPECT_EQ(orvo::cfg::launchCombo, DefaultCombo) << size;
    }
}

TEST_F(SettingsFile, TheFileIsReadFromTheSdCardPath) {
    EXPECT_STREQ(orvo::hlp::ini::CONFIG_FILE, "/config/orvo/config.ini");
    // Both decoys hold a valid combo, one under another file name and one in another directory.
    // Reading either would turn the default into 0x200.
    card.write("config/orvo/other.ini", "[orvo]\nkey_combo=ZR\n");
    card.write("orvo/config.ini", "[orvo]\nkey_combo=ZR\n");
    boot(std::nullopt);
    orvo::impl::parseOverlaySettings();
    EXPECT_EQ(orvo::cfg::launchCombo, DefaultCombo);
}

}  // namespace
