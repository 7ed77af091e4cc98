// velkor's answers to a command line it cannot use.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "process.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

TEST(CommandLine, MissingCardIsNamedAndNothingIsCreated) {
    testsupport::TempDir dir;
    const fs::path missing = dir.path() / "no-such-card";
    // The script "x" is not created either, yet the error has to name the card, and the single
    // line expected below leaves no room for a second complaint.
    auto r = testsupport::runProcess({VELKOR_GOLDEN_PROGRAM, "--headless", "--script", "x", "--sd", missing.string()},
                                     dir.path());
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(missing.string()), std::string::npos) << r.err;
    // Counting line breaks keeps the answer to one message, without the usage text that an unknown
    // option brings.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line:\n" << r.err;
    // The card's directory must not be created as a side effect of the failed start.
    EXPECT_FALSE(fs::exists(missing));
}

TEST(CommandLine, CardThatIsAFile) {
    testsupport::TempDir dir;
    const fs::path file = dir.write("card.img", "not a directory");
    auto r = testsupport::runProcess({VELKOR_GOLDEN_PROGRAM, "--headless", "--sd", file.string()}, dir.path());
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("is not a directory"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

TEST(CommandLine, FrameDigestsThatCannotBeWritten) {
    testsupport::TempDir dir;
    const fs::path script = dir.write("s.txt", "wait 1 frames\n");
    // The parent directory is missing, so the digest file cannot be opened, while the script is
    // valid and cannot be the cause of the failure.
    const fs::path file = dir.path() / "no-such-dir" / "frames.txt";
    auto r = testsupport::runProcess(
        {VELKOR_GOLDEN_PROGRAM, "--headless", "--script", script.string(), "--frame-digests", file.string()}, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(file.string()), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

TEST(CommandLine, UnknownOptionShowsTheUsage) {
    testsupport::TempDir dir;
    auto r = testsupport::runProcess({VELKOR_GOLDEN_PROGRAM, "--frobnicate"}, dir.path());
    EXPECT_NE(r.status, 0);
    // The usage goes to the error output here, after the message; HelpShowsTheUsage expects it on
    // standard output with status 0.
    EXPECT_NE(r.err.find("unknown option --frobnicate"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Usage:"), std::string::npos) << r.err;
}

// Values the console would not take stop the run before it starts, as usage errors.
TEST(CommandLine, UnusableLanguageAndFaultRuleAreUsageErrors) {
    struct Case {
        const char* option;
        const char* value;
        const char* says;
    };
    // Both values are near misses: "en" lacks the region of en-US, and fsFsOpenfile differs from
    // fsFsOpenFile in one letter's case. The message must lead the user to the accepted spelling.
    const Case cases[] = {
        {"--lang", "en", "none of the console's language tags: ja en-US"},
        {"--fail", "fsFsOpenfile", "names keep their case: fsFsOpenFile"},
    };
    for (const Case& c : cases) {
        testsupport::TempDir dir;
        const fs::path script = dir.write("s.txt", "wait 1 frames\n");
        auto r = testsupport::runProcess(
            {VELKOR_GOLDEN_PROGRAM, c.option, c.value, "--headless", "--script", script.string()}, dir.path());
        EXPECT_EQ(r.status, 2) << c.value;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // The script is valid and would run, so empty standard output together with status 2 shows
        // that the value was refused beforehand.
        EXPECT_EQ(r.out, "") << "nothing ran";
    }
}

TEST(CommandLine, RunWithoutACardSaysSo) {
    testsupport::TempDir dir;
    const fs::path script = dir.write("s.txt", "wait 1 frames\n");
    auto r = testsupport::runProcess({VELKOR_GOLDEN_PROGRAM, "--headless", "--script", script.string()}, dir.path());
    // A missing card is only a notice on the error output; the run still succeeds, unlike a --sd
    // path that does not exist.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("velkor: no SD card given (--sd DIR)"), std::string::npos) << r.err;

    dir.mkdir("card");
    // The same script runs again with an empty directory as its card, so the notice has to vanish
    // because of --sd alone.
    r = testsupport::runProcess(
        {VELKOR_GOLDEN_PROGRAM, "--headless", "--script", script.string(), "--sd", (dir.path() / "card").string()},
        dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("no SD card"), std::string::npos) << r.err;
}

TEST(CommandLine, VersionIsTheBuildsVersionString) {
    testsupport::TempDir dir;
    auto r = testsupport::runProcess({VELKOR_GOLDEN_PROGRAM, "--version"}, dir.path());
    EXPECT_EQ(r.status, 0);
    // Compared as a whole, line break included, so any additional output fails the test.
    EXPECT_EQ(r.out, "velkor v1.0.0-golden\n");
    EXPECT_EQ(r.err, "");
}

TEST(CommandLine, HelpShowsTheUsage) {
    testsupport::TempDir dir;
    auto r = testsupport::runProcess({VELKOR_GOLDEN_PROGRAM, "--help"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Usage:"), std::string::npos);
    EXPECT_NE(r.out.find("--sd DIR"), std::string::npos);
}

}  // namespace
