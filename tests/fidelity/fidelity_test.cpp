// The console binary beside the PC build: each script runs twice on fresh copies of its card, once
// with the program compiled for the PC and once with velkor.ovl on the emulated CPU, and the two
// runs must present the same frames, take the same screenshots and leave the same card.
// velkor.ovl comes from a console toolchain (`make`), named by VELKOR_OVL; without it the suite
// says so and skips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "generated_card.hpp"
#include "process.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

struct ScriptRun {
    const char* name;
    const char* script;  ///< under the source tree
    const char* card;    ///< under the source tree, copied fresh for each run; empty for a generated one
    std::vector<std::string> extra;
    int generated = 0;  ///< modules of a generated card
    testsupport::GeneratedCard kind = testsupport::GeneratedCard::Modules;
};

/** The console binary to compare, or empty when the environment names none. */
std::string consoleBinary() {
    const char* path = std::getenv("VELKOR_OVL");
    return path != nullptr ? path : "";
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) all.push_back(line);
    return all;
}

/**
 * A frame's number and digest. How the frame was drawn, the line's third word, is the PC build's
 * to report (its renderer tells the display); the console binary's frames arrive as bytes alone.
 */
std::vector<std::string> frames(const fs::path& digests) {
    std::vector<std::string> out;
    for (const std::string& line : lines(testsupport::readHostFile(digests))) {
        std::istringstream words(line);
        std::string number, digest;
        words >> number >> digest;
        out.push_back(number + " " + digest);
    }
    return out;
}

struct SideRun {
    testsupport::ProcessResult process;
    std::vector<std::string> frames;
    fs::path out;
    std::string card;
};

/** One run of @p run in @p dir/@p side, the console binary's when @p binary is not empty. */
SideRun runSide(const testsupport::TempDir& dir, const char* side, const ScriptRun& run, const std::string& binary) {
    const fs::path source(VELKOR_SOURCE_DIR);
    const fs::path base = dir.mkdir(side);
    const fs::path card = base / "sd";
    if (run.generated > 0) {
        fs::create_directories(card);
        EXPECT_TRUE(testsupport::generateCard(card, run.generated, run.kind));
    } else {
        fs::copy(source / run.card, card, fs::copy_options::recursive);
    }
    const fs::path out = base / "out";
    fs::create_directory(out);
    const fs::path digests = base / "digests.txt";
    std::vector<std::string> args = {VELKOR_PROGRAM, "--headless", "--script", (source / run.script).string(),
                                     "--sd", card.string(), "--out", out.string(), "--frame-digests", digests.string()};
    args.insert(args.end(), run.extra.begin(), run.extra.end());
    if (!binary.empty()) args.insert(args.end(), {"--console-binary", binary});
    SideRun result;
    result.process = testsupport::runProcess(args, base, 1800);
    result.frames = frames(digests);
    result.out = out;
    result.card = testsupport::snapshotTree(card);
    return result;
}

std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

/** The PC build's version as the overlay's subtitle shows it, "v1.0.0-" and the revision. */
std::string pcVersion() {
    testsupport::TempDir dir;
    const auto r = testsupport::runProcess({VELKOR_PROGRAM, "--version"}, dir.path());
    const std::string out = lines(r.out).empty() ? "" : lines(r.out).front();
    return out.substr(out.find(' ') + 1);
}

class Fidelity : public testing::TestWithParam<ScriptRun> {};

TEST_P(Fidelity, ConsoleBinaryShowsWhatThePcBuildShows) {
    const std::string binary = consoleBinary();
    if (binary.empty()) {
        GTEST_SKIP() << "no console binary to compare: set VELKOR_OVL to a velkor.ovl that make built with a "
                        "console toolchain from this revision";
    }
    ASSERT_TRUE(fs::is_regular_file(binary)) << "VELKOR_OVL=" << binary << " is not a file";
    // Both show their version on every frame: of two revisions, every frame would differ.
    const std::string version = pcVersion();
    ASSERT_NE(testsupport::readHostFile(binary).find(version), std::string::npos)
        << binary << " is not of the PC build's revision (" << version << "): build both from the same one";

    const ScriptRun& run = GetParam();
    testsupport::TempDir dir;
    const SideRun pc = runSide(dir, "pc", run, "");
    const SideRun console = runSide(dir, "console", run, binary);
    ASSERT_EQ(pc.process.status, 0) << pc.process.out << pc.process.err;
    ASSERT_EQ(console.process.status, 0) << console.process.out << console.process.err;

    /* Frames: the first that differs says where the two part. */
    ASSERT_FALSE(pc.frames.empty());
    const size_t both = std::min(pc.frames.size(), console.frames.size());
    for (size_t i = 0; i < both; ++i) {
        ASSERT_EQ(console.frames[i], pc.frames[i]) << "the console binary's frame " << i + 1 << " differs";
    }
    EXPECT_EQ(console.frames.size(), pc.frames.size());

    /* Screenshots, byte for byte. */
    const auto shots = filesIn(pc.out);
    EXPECT_EQ(filesIn(console.out), shots);
    for (const std::string& shot : shots) {
        EXPECT_EQ(testsupport::readHostFile(console.out / shot), testsupport::readHostFile(pc.out / shot)) << shot;
    }

    /* What the script left on the card. */
    EXPECT_EQ(console.card, pc.card);
}

using testsupport::GeneratedCard;

const std::vector<std::string> ByName = {"--dir-order", "name"};

std::vector<std::string> byNameIn(const char* language) { return {"--dir-order", "name", "--lang", language}; }

INSTANTIATE_TEST_SUITE_P(
    Scripts, Fidelity,
    testing::Values(
        ScriptRun{"Demo", "assets/demo/demo.script", "assets/demo-card", ByName},
        ScriptRun{"ScriptsEnglish", "assets/demo/scripts.script", "assets/scripts-card", byNameIn("en-US")},
        ScriptRun{"ScriptsJapanese", "assets/demo/scripts.script", "assets/scripts-card", byNameIn("ja")},
        ScriptRun{"ScriptsSimplifiedChinese", "assets/demo/scripts.script", "assets/scripts-card", byNameIn("zh-CN")},
        ScriptRun{"ScriptsTraditionalChinese", "assets/demo/scripts.script", "assets/scripts-card",
                  byNameIn("zh-TW")},
        ScriptRun{"ScriptsKorean", "assets/demo/scripts.script", "assets/scripts-card", byNameIn("ko")},
        ScriptRun{"OpenCloseOn2000Modules", "tests/budget/scripts/open_close.script", "", ByName, 2000},
        ScriptRun{"EndToEndOn1000CjkModules", "tests/budget/scripts/end_to_end.script", "", byNameIn("ja"), 1000,
                  GeneratedCard::CjkModules}),
    [](const testing::TestParamInfo<ScriptRun>& paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace
