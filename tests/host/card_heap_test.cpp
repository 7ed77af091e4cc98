// What a card's files can make the program hold: the settings file, read only up to its bound,
// and manifests under the size limit, each a small multiple of its size. Measured as velkor's own
// heap line gives it, on velkor run headless on a card that holds the file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "process.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

/** velkor's peak for the program's heap from its `heap` line; nothing where the build does not count it. */
std::optional<double> programPeak(const std::string& out) {
    const std::string lead = "the program's ";
    const size_t line = out.find(": heap at ");
    if (line == std::string::npos) return std::nullopt;
    const size_t peak = out.find("(peak ", out.find(lead, line));
    if (peak == std::string::npos || out.find('\n', line) < peak) return std::nullopt;
    return std::strtod(out.c_str() + peak + 6, nullptr);
}

struct HeadlessRun {
    testsupport::ProcessResult result;
    std::optional<double> peak;
};

/** velkor headless on @p card under the script @p script. */
HeadlessRun runOn(const testsupport::TempDir& card, const std::string& script) {
    testsupport::TempDir work;
    const fs::path file = work.write("s.txt", script);
    HeadlessRun run;
    run.result = testsupport::runProcess(
        {VELKOR_GOLDEN_PROGRAM, "--headless", "--script", file.string(), "--sd", card.path().string()}, work.path());
    run.peak = programPeak(run.result.out);
    return run;
}

// The settings file is read at most to its bound: larger ones, as the issue's cards had them, are
// ignored unread, the overlay opens with the default combo, and the host says why.
TEST(CardHeap, ASettingsFileTooLargeIsIgnoredUnread) {
    const std::string script = "combo\nwait 10 frames\nassert frames > 0\nheap\n";
    testsupport::TempDir plain;
    plain.mkdir("atmosphere/contents");
    const HeadlessRun base = runOn(plain, script);
    ASSERT_EQ(base.result.status, 0) << base.result.err;
    if (!base.peak) GTEST_SKIP() << "this build does not count the heap";

    struct Case {
        const char* what;
        std::string content;
        std::uintmax_t size;  // past the content: the rest of the file sparse
    };
    const Case cases[] = {
        {"64 GiB", "[orvo]\nkey_combo=ZR\n", std::uintmax_t(64) << 30},
        {"20 MB of plus signs", "[orvo]\nkey_combo=" + std::string(20'000'000, '+'), 0},
        {"10 MB of newlines", std::string(10'000'000, '\n'), 0},
        {"206 MB without key_combo", "[other]\nkey=value\n", 206'000'000},
        {"one byte past the bound", "[orvo]\nkey_combo=ZR\n" + std::string(64 * 1024 - 19, '\n'), 0},
    };
    for (const Case& c : cases) {
        testsupport::TempDir card;
        card.mkdir("atmosphere/contents");
        const fs::path settings = card.write("config/orvo/config.ini", c.content);
        if (c.size != 0) fs::resize_file(settings, c.size);
        const std::string size = std::to_string(fs::file_size(settings));

        const HeadlessRun run = runOn(card, script);
        EXPECT_EQ(run.result.status, 0) << c.what << "\n" << run.result.err;
        EXPECT_NE(run.result.err.find("velkor: /config/orvo/config.ini is " + size +
                                      " bytes, more than the 65536 a settings file may have: ignored, the key combo "
                                      "is L+DDOWN+RS\n"),
                  std::string::npos)
            << c.what << "\n" << run.result.err;
        ASSERT_TRUE(run.peak) << c.what;
        EXPECT_LE(*run.peak, *base.peak + 4096) << c.what;
    }
}

// The scan of one manifest of each kind that made the library's document or its lexer hold many times
// the text, under the 1 MiB limit: beside velkor's own heap (a card with a short manifest), the text
// read and what the scan keeps of it.
TEST(CardHeap, AManifestTakesASmallMultipleOfItsSize) {
    const std::string script = "wait 100 ms\nheap\n";
    auto cardWith = [](const testsupport::TempDir& card, const std::string& manifest) {
        card.write("atmosphere/contents/0100000000000A01/toolbox.json", manifest);
    };
    testsupport::TempDir plain;
    cardWith(plain, R"({"tid": "0x0100000000000A01", "name": "Plain", "requires_reboot": false})");
    const HeadlessRun base = runOn(plain, script);
    ASSERT_EQ(base.result.status, 0) << base.result.err;
    if (!base.peak) GTEST_SKIP() << "this build does not count the heap";

    auto valid = [](const std::string& name, const std::string& extra) {
        return R"({"tid": "0x0100000000000A01", "name": ")" + name + R"(", "requires_reboot": false)" + extra + "}";
    };
    struct Case {
        const char* what;
        std::string manifest;
        double times;  // the most the scan may hold, in bytes for every byte of the manifest
    };
    const Case cases[] = {
        // The text, and a bit for each level of nesting.
        {"524,000 nested arrays", std::string(524000, '[') + std::string(524000, ']') + std::string(69, ' '), 1.25},
        {"a 200 KB nested one", std::string(100000, '[') + std::string(100000, ']'), 1.25},
        {"1 MB of white space", std::string(1000000, ' '), 1.05},
        // The text, then the name beside the list item's copy of it.
        {"a name of 1,000,000 bytes", valid(std::string(1000000, 'n'), ""), 2.05},
        {"a valid manifest with a 1 MB extra key", valid("Extra", R"(, "extra": ")" + std::string(1000000, 'e') + "\""),
         1.05},
    };
    for (const Case& c : cases) {
        testsupport::TempDir card;
        cardWith(card, c.manifest);
        const HeadlessRun run = runOn(card, script);
        EXPECT_EQ(run.result.status, 0) << c.what << "\n" << run.result.err;
        ASSERT_TRUE(run.peak) << c.what;
        const double perByte = (*run.peak - *base.peak) / double(c.manifest.size());
        EXPECT_LE(perByte, c.times) << c.what << ": " << *run.peak << " bytes at the peak";
        EXPECT_LT(*run.peak, 4.0 * 1024 * 1024) << c.what << ": over the console's budget for the whole program";
    }
}

}  // namespace
