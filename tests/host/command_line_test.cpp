// velkor's answers to a command line it cannot use.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>

#include "child_process.hpp"
#include "nxhost/screenshot.hpp"
#include "png_bytes.hpp"
#include "process.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

// Runs velkor as a child process on command lines it must refuse, and on a few it must accept,
// then judges it from outside by its exit status, standard error and standard output. Tests share
// no state: the scripts, cards and pictures a run needs are made in temporary directories of the
// test's own. Most runs go through runProcess; where a refusal must come from either front end,
// ChildProcess starts velkor with the display variables unset and waits with a time limit. A usage
// error is expected to end with status 2, while the two card tests ask only for a status other
// than 0.
TEST(CommandLine, MissingCardIsNamedAndNothingIsCreated) {
    testsupport::TempDir dir;
    const fs::path missing = dir.path() / "no-such-card";
    // No script named x is written either, so the single line expected below has to be the one
    // about the card.
    auto r = testsupport::runProcess({VELKOR_GOLDEN_PROGRAM, "--headless", "--script", "x", "--sd", missing.string()},
                                     dir.path());
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(missing.string()), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line:\n" << r.err;
    // A mistyped path must not turn into a new, empty card.
    EXPECT_FALSE(fs::exists(missing));
}

// The path exists here, so a check for existence alone would let it through. No script is given
// either, and still the one line must be about the card.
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
    // The parent directory is missing, so opening the file for writing fails whoever runs the
    // test, root included.
    const fs::path file = dir.path() / "no-such-dir" / "frames.txt";
    auto r = testsupport::runProcess(
        {VELKOR_GOLDEN_PROGRAM, "--headless", "--script", script.string(), "--frame-digests", file.string()}, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(file.string()), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// Checked with the other options, before either front end starts: a directory used to end the
// run with an uncaught exception, and /dev/zero was read until memory ran out.
TEST(CommandLine, ABackgroundThatIsNoPictureFileIsAUsageError) {
    testsupport::TempDir dir;
    const fs::path script = dir.write("s.txt", "wait 1 frames\n");
    const fs::path huge = dir.write("huge.png");
    // Extends the empty file to one byte past the limit, 67108864 + 1 = 67108865, the size the
    // message below must give. The added bytes read as zeros and on most file systems take no disk
    // space.
    ASSERT_EQ(truncate(huge.c_str(), off_t(nxhost::PictureFileLimit + 1)), 0);
    const std::pair<fs::path, const char*> files[] = {
        {dir.path(), "a directory, not a picture file"},
        {"/dev/zero", "a character device, not a picture file"},
        {huge, "67108865 bytes, more than the 67108864 (64 MiB) a picture file may have"},
    };
    // Headless, and the window (without a display, which it would otherwise report first).
    const std::vector<std::string> frontEnds[] = {{"--headless", "--script", script.string()}, {}};
    // Three files under two front ends make six runs, and the refusal must read the same in each.
    for (const auto& [file, says] : files) {
        for (const std::vector<std::string>& frontEnd : frontEnds) {
            std::vector<std::string> args = {VELKOR_GOLDEN_PROGRAM, "--background", file.string()};
            args.insert(args.end(), frontEnd.begin(), frontEnd.end());
            testsupport::ChildProcess velkor(
                args, dir.path(),
                {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", std::nullopt}});
            // On a failure the size tells the front ends apart: 3 arguments is the headless run, 0
            // the window.
            EXPECT_EQ(velkor.wait(std::chrono::seconds(60)), 2) << file << " " << frontEnd.size();
            // Compared whole, so a second line, such as one about the missing display, fails the
            // test.
            EXPECT_EQ(velkor.err(), "velkor: --background " + file.string() + ": " + says + "\n");
            EXPECT_EQ(velkor.out(), "") << "nothing ran";
        }
    }
}

// Found before either front end starts, not at the first screenshot (which failed the run with 4).
TEST(CommandLine, AnOutDirectoryThatCannotBeWrittenIsAUsageError) {
    testsupport::TempDir dir;
    const fs::path script = dir.write("s.txt", "screenshot shot.png\n");
    const fs::path file = dir.write("file", "not a directory");
    const fs::path readOnly = dir.mkdir("read-only");
    // Replaces the mode with read and enter only: nothing can be created inside, yet is_empty can
    // still list the directory after the runs.
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
    struct Case {
        fs::path out;
        // The whole reason that follows the path in the message, not a fragment of it.
        std::string says;
    };
    std::vector<Case> cases = {
        {file, "Not a directory"},
        {file / "below", "Not a directory"},
        // Permissions stop no one as root; a kernel's directory stops everyone.
        {"/sys", "cannot make a file there: Permission denied"},
    };
    // Root ignores the mode bits, so for root this directory would be accepted and the case would
    // fail.
    if (geteuid() != 0) cases.push_back({readOnly, "cannot make a file there: Permission denied"});
    const std::vector<std::string> frontEnds[] = {{"--headless", "--script", script.string()}, {}};
    for (const Case& c : cases) {
        for (const std::vector<std::string>& frontEnd : frontEnds) {
            std::vector<std::string> args = {VELKOR_GOLDEN_PROGRAM, "--out", c.out.string()};
            args.insert(args.end(), frontEnd.begin(), frontEnd.end());
            testsupport::ChildProcess velkor(
                args, dir.path(),
                {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", std::nullopt}});
            EXPECT_EQ(velkor.wait(std::chrono::seconds(60)), 2) << c.out << " " << frontEnd.size();
            EXPECT_EQ(velkor.err(), "velkor: --out " + c.out.string() + ": " + c.says + "\n");
            EXPECT_EQ(velkor.out(), "") << "nothing ran";
        }
    }
    // No refused run may leave a file behind, not even one made to try the directory.
    EXPECT_TRUE(fs::is_empty(readOnly));

    // One that can be is made, and left as it was found.
    const fs::path made = dir.path() / "new" / "shots";
    auto r = testsupport::runProcess(
        {VELKOR_GOLDEN_PROGRAM, "--out", made.string(), "--headless", "--script", dir.write("w.txt", "wait 1 frames\n").string()},
        dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_directory(made));
    // The script takes no screenshot, so a file found here could only be left over from checking
    // the directory.
    EXPECT_TRUE(fs::is_empty(made));
    fs::permissions(readOnly, fs::perms::owner_all);
}

// Refused by its header, before any of it is decoded: the run stops as for a file that cannot be read.
TEST(CommandLine, ABackgroundTooLargeToDecodeIsAUsageError) {
    testsupport::TempDir dir;
    const fs::path script = dir.write("s.txt", "wait 1 frames\n");
    // The header alone claims 30000 x 30000 = 900000000 pixels, over the 3840 x 2160 = 8294400
    // allowed. The file itself stays tiny, so the limit on file size cannot be what refuses it.
    const fs::path picture =
        dir.write("big.png", testsupport::pngFile(testsupport::pngHeader(30000, 30000) +
                                                  testsupport::pngChunk("IDAT", testsupport::deflated("\0\0"))));
    auto r = testsupport::runProcess(
        {VELKOR_GOLDEN_PROGRAM, "--background", picture.string(), "--headless", "--script", script.string()},
        dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("30000 x 30000 pixels, more than the 3840 x 2160 (8294400) a picture may have"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "") << "nothing ran";
}

// The help would scroll the one useful line out of sight.
TEST(CommandLine, AUsageErrorIsItsLineAndAPointerToTheHelp) {
    testsupport::TempDir dir;
    auto r = testsupport::runProcess({VELKOR_GOLDEN_PROGRAM, "--frobnicate"}, dir.path());
    EXPECT_EQ(r.status, 2);
    // The exact comparison is what proves the help text itself was not printed.
    EXPECT_EQ(r.err, "velkor: unknown option --frobnicate\nvelkor: --help lists every option\n");
    EXPECT_EQ(r.out, "");
}

// Values the console would not take stop the run before it starts, as usage errors.
TEST(CommandLine, UnusableLanguageAndFaultRuleAreUsageErrors) {
    struct Case {
        const char* option;
        const char* value;
        const char* says;
    };
    // The second value differs from the real name only in the case of one letter, so it shows that
    // names are matched with case and that the message offers the right spelling.
    const Case cases[] = {
        {"--lang", "sv-SE", "names none of the console's languages: ja en-US"},
        {"--fail", "fsFsOpenfile", "names keep their case: fsFsOpenFile"},
    };
    for (const Case& c : cases) {
        testsupport::TempDir dir;
        const fs::path script = dir.write("s.txt", "wait 1 frames\n");
        auto r = testsupport::runProcess(
            {VELKOR_GOLDEN_PROGRAM, c.option, c.value, "--headless", "--script", script.string()}, dir.path());
        EXPECT_EQ(r.status, 2) << c.value;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << "nothing ran";
    }
}

TEST(CommandLine, ALanguageOfAnotherStandardIsNamedOnStandardError) {
    testsupport::TempDir dir;
    const fs::path script = dir.write("s.txt", "wait 1 frames\n");
    // The card has to exist, since a missing one would end the run with an error.
    dir.mkdir("card");
    auto r = testsupport::runProcess({VELKOR_GOLDEN_PROGRAM, "--lang", "ja-JP", "--headless", "--script",
                                      script.string(), "--sd", (dir.path() / "card").string()},
                                     dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // Searching backwards from position 0 can match only at the start, so this asks that the
    // notice comes first and lets other lines follow.
    EXPECT_EQ(r.err.rfind("velkor: --lang ja-JP: the console's ja\n", 0), 0u) << r.err;
}

// Running without a card is allowed: the notice goes to standard error and the status stays 0. The
// second run adds an empty card, and the notice must be gone.
TEST(CommandLine, RunWithoutACardSaysSo) {
    testsupport::TempDir dir;
    const fs::path script = dir.write("s.txt", "wait 1 frames\n");
    auto r = testsupport::runProcess({VELKOR_GOLDEN_PROGRAM, "--headless", "--script", script.string()}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("velkor: no SD card given (--sd DIR)"), std::string::npos) << r.err;

    dir.mkdir("card");
    r = testsupport::runProcess(
        {VELKOR_GOLDEN_PROGRAM, "--headless", "--script", script.string(), "--sd", (dir.path() / "card").string()},
        dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("no SD card"), std::string::npos) << r.err;
}

// velkor as built, not the screen tests' copy with its fixed string: the revision must be the
// source's, a commit git knows (or "unknown" in a source tree outside git).
TEST(CommandLine, VersionIsTheBuildsVersionAndSourceRevision) {
    testsupport::TempDir dir;
    auto r = testsupport::runProcess({VELKOR_PROGRAM, "--version"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::smatch m;
    // The match must cover the whole output, newline included. The revision's class admits any
    // lower-case letter so that "unknown" passes here as well as a hash; the hash is checked more
    // strictly below.
    ASSERT_TRUE(std::regex_match(r.out, m, std::regex("velkor v(\\d+\\.\\d+\\.\\d+)-([0-9a-z]+)\n"))) << r.out;
    EXPECT_EQ(m[1], VELKOR_VERSION);
    // Copied out as a string, because the match results only point into r.out.
    const std::string revision = m[2];
    // Exits with a status other than 0 when the source directory is in no git repository, which is
    // the one case where "unknown" is right.
    const auto inGit = testsupport::runProcess({"git", "-C", VELKOR_SOURCE_DIR, "rev-parse", "--git-dir"}, dir.path());
    if (inGit.status != 0) {
        EXPECT_EQ(revision, "unknown");
        return;
    }
    // Seven digits up to a full 40-digit hash.
    EXPECT_TRUE(std::regex_match(revision, std::regex("[0-9a-f]{7,40}"))) << revision;
    // With -e git prints nothing for an object it has and answers by status. The ^{commit} suffix
    // makes the hash of a tree or a file's contents fail too.
    const auto known =
        testsupport::runProcess({"git", "-C", VELKOR_SOURCE_DIR, "cat-file", "-e", revision + "^{commit}"}, dir.path());
    EXPECT_EQ(known.status, 0) << revision << " is no commit of " << VELKOR_SOURCE_DIR;
}

// Help that was asked for is a success and goes to standard output, unlike the pointer to it after
// a usage error.
TEST(CommandLine, HelpShowsTheUsage) {
    testsupport::TempDir dir;
    auto r = testsupport::runProcess({VELKOR_GOLDEN_PROGRAM, "--help"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Usage:"), std::string::npos);
    EXPECT_NE(r.out.find("--sd DIR"), std::string::npos);
}

}  // namespace
