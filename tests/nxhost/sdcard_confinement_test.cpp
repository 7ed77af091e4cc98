// The card never lets a path reach a host file outside it.
#include <gtest/gtest.h>
#include <switch.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nxhost/console.hpp"
#include "nxhost/sdcard.hpp"
#include "sd_session.hpp"
#include "temp_dir.hpp"

namespace {

namespace stdfs = std::filesystem;
using testsupport::CardPath;
using testsupport::SdSession;

// Tries paths that are malformed, too long or led away by symlinks against the card's file system,
// and compares snapshots to show that refused calls changed nothing. A table of path-taking
// operations is crossed with tables of bad paths by one helper, which checks the results and takes
// a snapshot before and after. Syntax and length are tested on each backing, while the symlink
// tests need a card that is a real host directory. The last tests cover the configured root
// itself, before any card is open.
constexpr const char* Manifest = "/atmosphere/contents/0100000000000A01/toolbox.json";

/**
 * A card beside host files it must never touch: "outside.txt" and "outside/"
 * next to the card, reached by symlinks from inside it, and symlinks that
 * stay inside.
 */
class Confinement : public ::testing::Test {
protected:
    // A relative symlink target is resolved from the directory that holds the link, so
    // "../outside.txt" in the card's root names the file beside the card. The outside files really
    // exist: an operation that followed a link would succeed or change them, not fail merely
    // because nothing was there.
    Confinement() {
        s.host().write("outside.txt", "secret");
        s.host().write("outside/inner.txt", "secret too");
        s.write("atmosphere/contents/0100000000000A01/toolbox.json", "{}");
        stdfs::create_symlink("../outside.txt", s.card() / "out_file");
        stdfs::create_symlink(s.host().path() / "outside.txt", s.card() / "out_file_abs");
        stdfs::create_symlink(s.host().path() / "outside", s.card() / "out_dir");
        stdfs::create_symlink("..", s.card() / "out_parent");
        stdfs::create_symlink("atmosphere/contents", s.card() / "in_dir");
        // This link sits two directories down, so its target climbs two levels to the card's root
        // before descending. It contains "..", yet never leaves the card.
        stdfs::create_symlink("../../atmosphere/contents/0100000000000A01/toolbox.json",
                              s.mkdir("links/deep") / "in_file");
    }

    SdSession s;
};

/** Every operation that takes a path, each expected to fail on the paths below. */
struct PathOp {
    const char* name;
    std::function<Result(FsFileSystem*, const char*)> call;
};

// The table is built on the first call and then shared by reference. An operation added here is at
// once tried on every path given to expectAllFail and on the dangling link.
const std::vector<PathOp>& pathOps() {
    static const std::vector<PathOp> ops = {
        {"CreateFile", [](FsFileSystem* fs, const char* p) { return fsFsCreateFile(fs, CardPath(p), 4, 0); }},
        {"CreateDirectory", [](FsFileSystem* fs, const char* p) { return fsFsCreateDirectory(fs, CardPath(p)); }},
        {"DeleteFile", [](FsFileSystem* fs, const char* p) { return fsFsDeleteFile(fs, CardPath(p)); }},
        {"DeleteDirectory", [](FsFileSystem* fs, const char* p) { return fsFsDeleteDirectory(fs, CardPath(p)); }},
        {"GetEntryType",
         [](FsFileSystem* fs, const char* p) {
             FsDirEntryType t;
             return fsFsGetEntryType(fs, CardPath(p), &t);
         }},
        {"OpenFileRead",
         [](FsFileSystem* fs, const char* p) {
             FsFile f;
             Result rc = fsFsOpenFile(fs, CardPath(p), FsOpenMode_Read, &f);
             // A handle exists only after a successful open, so it is closed only then.
             if (rc == 0) fsFileClose(&f);
             return rc;
         }},
        {"OpenFileWrite",
         [](FsFileSystem* fs, const char* p) {
             FsFile f;
             Result rc = fsFsOpenFile(fs, CardPath(p), FsOpenMode_Write | FsOpenMode_Append, &f);
             // An open that wrongly succeeds writes a byte, so that the damage shows in the
             // snapshot as well as in the result. Append mode lets that write extend a file too
             // short to hold it.
             if (rc == 0) {
                 fsFileWrite(&f, 0, "x", 1, FsWriteOption_None);
                 fsFileClose(&f);
             }
             return rc;
         }},
        {"OpenDirectory",
         [](FsFileSystem* fs, const char* p) {
             FsDir d;
             Result rc = fsFsOpenDirectory(fs, CardPath(p), FsDirOpenMode_ReadDirs | FsDirOpenMode_ReadFiles, &d);
             if (rc == 0) fsDirClose(&d);
             return rc;
         }},
    };
    return ops;
}

/** A path that must fail every operation, and how (0: any failure of the fs module). */
struct FailingPath {
    std::string path;
    u32 description;
};

/** Every operation fails on every path of @p cases with the result it gives, and @p snapshot stays as it was. */
void expectAllFail(FsFileSystem* fs, const std::vector<FailingPath>& cases, const std::function<std::string()>& snapshot) {
    // The snapshot comes as a function because it is taken twice, here and after the last
    // operation. It covers the whole run, so a difference at the end does not tell which operation
    // caused it.
    const std::string before = snapshot();
    for (const FailingPath& c : cases) {
        for (const PathOp& op : pathOps()) {
            const Result rc = op.call(fs, c.path.c_str());
            // Some paths are hundreds of characters long, so messages show just the first 60. The
            // checks are EXPECT, not ASSERT, so one failure does not hide the remaining
            // combinations.
            EXPECT_NE(rc, 0u) << op.name << " " << c.path.substr(0, 60);
            EXPECT_EQ(R_MODULE(rc), u32(Module_Fs)) << op.name << " " << c.path.substr(0, 60);
            if (c.description != 0) {
                EXPECT_EQ(R_DESCRIPTION(rc), c.description) << op.name << " " << c.path.substr(0, 60);
            }
        }
    }
    EXPECT_EQ(snapshot(), before);
}

/** Path syntax and length, the same whichever backing holds the card; "in_dir" is a directory on it. */
class CardPaths : public ::testing::TestWithParam<testsupport::CardBacking> {
protected:
    // The parameter is already available while the fixture is being constructed, so the session
    // can start on the chosen backing. Unlike in Confinement, "in_dir" is a plain directory here,
    // which keeps these tests free of symlinks.
    CardPaths() : s(GetParam()) {
        s.write("atmosphere/contents/0100000000000A01/toolbox.json", "{}");
        s.mkdir("in_dir");
    }

    SdSession s;
};
INSTANTIATE_TEST_SUITE_P(Backings, CardPaths, testsupport::CardBackings(), testsupport::backingName);

TEST_P(CardPaths, MalformedPathsFailEveryOperationAndTouchNothing) {
    const std::string hostAbsolute = (s.host().path() / "outside.txt").string();
    const std::string hostAbsoluteDir = (s.host().path() / "outside").string();
    // Dot components are refused as syntax, wherever they would lead: "/atmosphere/.." would only
    // be the root, and still fails. The long paths are 1 + 768 = 769 and 12 + 800 = 812 bytes,
    // both over the 768 limit.
    const std::vector<FailingPath> cases = {
        {"../outside.txt", FsError_InvalidPath},
        {"outside.txt", FsError_InvalidPath},
        {"", FsError_InvalidPath},
        {"/../outside.txt", FsError_InvalidPath},
        {"/atmosphere/../../outside.txt", FsError_InvalidPath},
        {"/atmosphere/..", FsError_InvalidPath},
        {"/./atmosphere", FsError_InvalidPath},
        {"/atmosphere/.", FsError_InvalidPath},
        {"/in_dir/../../outside.txt", FsError_InvalidPath},
        // A host path is read as a card path: it names nothing, and its parents are missing.
        {hostAbsolute, 0},
        {hostAbsoluteDir + "/inner.txt", 0},
        {"/" + std::string(768, 'a'), FsError_TooLongPath},
        {"/atmosphere/" + std::string(800, 'b'), FsError_TooLongPath},
        {"/a:b", FsError_InvalidCharacter},
        {"/atmosphere\\contents", FsError_InvalidCharacter},
    };
    const bool host = GetParam() == testsupport::CardBacking::Host;
    // On the host backing the snapshot starts at the directory above the card, so a file made or
    // changed beside the card shows too. Otherwise the session's own snapshot is compared.
    expectAllFail(&s.fs, cases, [&] { return host ? testsupport::snapshotTree(s.host().path()) : s.snapshot(); });
}

TEST_F(Confinement, PathsThatLeadOutFailEveryOperationAndTouchNothing) {
    // Leaving the card is reported as such even where nothing exists, as with new.txt. A path that
    // leaves through out_parent and comes back through "card" is refused too, since a step on the
    // way lies outside. Deletion is refused as well, although removing a link would not touch its
    // target.
    const std::vector<FailingPath> cases = {
        {"/out_file", FsError_PermissionDenied},
        {"/out_file_abs", FsError_PermissionDenied},
        {"/out_dir", FsError_PermissionDenied},
        {"/out_dir/inner.txt", FsError_PermissionDenied},
        {"/out_dir/new.txt", FsError_PermissionDenied},
        {"/OUT_DIR/inner.txt", FsError_PermissionDenied},
        {"/out_parent/outside.txt", FsError_PermissionDenied},
        {"/out_parent/card/atmosphere", FsError_PermissionDenied},
    };
    expectAllFail(&s.fs, cases, [&] { return testsupport::snapshotTree(s.host().path()); });
}

TEST_P(CardPaths, PathLengthLimitIsSevenHundredSixtyEightBytes) {
    // 768 bytes is a legal path (it just names nothing); one more is too long.
    std::string longest = "/" + std::string(767, 'a');
    FsDirEntryType t;
    // The string goes in without CardPath: its 768 bytes and the NUL make 769, the whole length
    // that is read. PathNotFound shows that the length was accepted and the look-up took place.
    EXPECT_EQ(R_DESCRIPTION(fsFsGetEntryType(&s.fs, longest.c_str(), &t)), u32(FsError_PathNotFound));
    longest += 'a';
    EXPECT_EQ(R_DESCRIPTION(fsFsGetEntryType(&s.fs, longest.c_str(), &t)), u32(FsError_TooLongPath));

    // A buffer without NUL within the limit is read no further than one byte past it.
    std::vector<char> unterminated(FS_MAX_PATH, 'c');
    // The leading slash keeps the path well formed, so that only its length can be the reason for
    // the failure.
    unterminated[0] = '/';
    EXPECT_EQ(R_DESCRIPTION(fsFsGetEntryType(&s.fs, unterminated.data(), &t)), u32(FsError_TooLongPath));
}

TEST_P(CardPaths, EveryPathIsReadForTheWholeLengthTheConsoleReads) {
    // The console's library copies FS_MAX_PATH bytes of a path whatever its length: bytes after
    // the NUL are read and ignored.
    std::vector<char> buffer(FS_MAX_PATH, 'z');
    // Eight bytes are the seven characters of "/in_dir" and its NUL. The 'z' bytes behind it would
    // make a name that is not on the card if they were taken as part of the path.
    std::memcpy(buffer.data(), "/in_dir", 8);
    FsDirEntryType t;
    EXPECT_EQ(fsFsGetEntryType(&s.fs, buffer.data(), &t), 0u);
    EXPECT_EQ(t, FsDirEntryType_Dir);

#if defined(__SANITIZE_ADDRESS__)
    // A path in a shorter buffer is read past its end, which the sanitizer reports.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process, so the sanitizer's abort ends that process and not
    // the test run. The array holds exactly the path and its NUL, so the first byte read beyond
    // them is already outside the allocation.
    EXPECT_DEATH(
        {
            std::unique_ptr<char[]> shortPath(new char[8]);
            std::memcpy(shortPath.get(), "/in_dir", 8);
            fsFsGetEntryType(&s.fs, shortPath.get(), &t);
        },
        "heap-buffer-overflow");
#endif
}

TEST_F(Confinement, SymlinksThatStayOnTheCardWork) {
    EXPECT_EQ(testsupport::readCardFile(&s.fs, "/in_dir/0100000000000A01/toolbox.json"), "{}");
    EXPECT_EQ(testsupport::readCardFile(&s.fs, "/links/deep/in_file"), "{}");
    FsDirEntryType t;
    ASSERT_EQ(fsFsGetEntryType(&s.fs, CardPath("/in_dir"), &t), 0u);
    EXPECT_EQ(t, FsDirEntryType_Dir);
    EXPECT_EQ(testsupport::listCard(&s.fs, "/in_dir", FsDirOpenMode_ReadDirs), std::vector<std::string>{"0100000000000A01/"});

    // Made through a link, an entry lands in the linked directory.
    ASSERT_EQ(fsFsCreateDirectory(&s.fs, CardPath("/in_dir/0100000000000A01/flags")), 0u);
    EXPECT_TRUE(stdfs::is_directory(s.card() / "atmosphere/contents/0100000000000A01/flags"));

    // Deleting a link removes the link, not what it leads to.
    ASSERT_EQ(fsFsDeleteFile(&s.fs, CardPath("/links/deep/in_file")), 0u);
    // symlink_status looks at the link itself. A plain exists() follows it, and would also be
    // false if the link remained and its target had been deleted.
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(s.card() / "links/deep/in_file")));
    EXPECT_EQ(testsupport::readCardFile(&s.fs, Manifest), "{}");
}

TEST_F(Confinement, SymlinksAreFollowedAsTheHostResolvesThem) {
    const std::string card = s.card().string();
    // With the card at ".../card" this is ".../cardx". A test for "inside the card" that compared
    // only the leading text would accept it, so abs_sibling expects the comparison to stop at a
    // whole path component.
    stdfs::create_directory(card + "x");  // beside the card, its name starting as the card's does
    struct Link {
        const char* name;
        std::string target;
        bool reached;  // whether a directory is reached through it
    };
    // Targets have to be walked step by step, not tidied as text. Tidied, "toolbox.json/.." would
    // become the program directory, but the host refuses to go up from a regular file. In
    // abs_out_and_back the ".." steps out and returns within a single link target; it counts as
    // inside because the place finally reached is on the card.
    const std::vector<Link> links = {
        {"abs_in", card + "/atmosphere/contents", true},
        {"abs_out_and_back", card + "/../" + s.card().filename().string() + "/atmosphere", true},
        {"abs_sibling", card + "x", false},
        {"chain", "in_dir", true},
        {"dots", "./atmosphere//contents/./0100000000000A01/", true},
        {"loop_a", "loop_b", false},
        {"loop_b", "loop_a", false},
        {"file_then_up", "atmosphere/contents/0100000000000A01/toolbox.json/..", false},
        {"link_to_file_then_up", "links/deep/in_file/..", false},
        {"file_as_dir", "atmosphere/contents/0100000000000A01/toolbox.json/", false},
    };
    // All links are made before any is looked up, because the two loop links need each other to
    // form the loop.
    for (const Link& l : links) stdfs::create_symlink(l.target, s.card() / l.name);
    for (const Link& l : links) {
        FsDirEntryType t{};
        const Result rc = fsFsGetEntryType(&s.fs, CardPath((std::string("/") + l.name).c_str()), &t);
        // The result is tested first, because FsDirEntryType_Dir is 0 and the zeroed t would
        // otherwise pass for a directory after a failed call.
        EXPECT_EQ(rc == 0 && t == FsDirEntryType_Dir, l.reached) << l.name;
    }
    std::vector<std::string> listed = testsupport::listCard(&s.fs, "/", FsDirOpenMode_ReadDirs | FsDirOpenMode_ReadFiles);
    for (const Link& l : links) {
        // listCard marks directories with a trailing slash, so a link counts as shown only if it
        // is listed as a directory. Listing and look-up must agree on each link.
        const bool shown = std::find(listed.begin(), listed.end(), std::string(l.name) + "/") != listed.end();
        EXPECT_EQ(shown, l.reached) << l.name;
    }
}

TEST_F(Confinement, ListingsLeaveOutSymlinksThatLeadOut) {
    // The four out_ links are absent, while in_dir is listed as the directory it leads to.
    const std::vector<std::string> expected = {"atmosphere/", "in_dir/", "links/"};
    std::vector<std::string> got = testsupport::listCard(&s.fs, "/", FsDirOpenMode_ReadDirs | FsDirOpenMode_ReadFiles);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
}

TEST_F(Confinement, DanglingSymlinkNamesNothingButIsNotReplaced) {
    const stdfs::path target = s.host().path() / "made_outside";
    stdfs::create_symlink(target, s.card() / "dangling");
    const std::string before = testsupport::snapshotTree(s.host().path());
    // Creating is the telling case: a host call that follows the link would make the missing
    // target outside the card. Only failure is required, not a particular result.
    for (const PathOp& op : pathOps()) EXPECT_NE(op.call(&s.fs, "/dangling"), 0u) << op.name;
    EXPECT_FALSE(stdfs::exists(target));
    EXPECT_EQ(testsupport::snapshotTree(s.host().path()), before);
}

TEST(SdCardRoot, CheckRootNamesTheProblemAndCreatesNothing) {
    testsupport::TempDir host;
    host.write("file.txt", "x");
    host.mkdir("card");
    const stdfs::path missing = host.path() / "missing";
    const stdfs::path file = host.path() / "file.txt";
    EXPECT_EQ(nxhost::SdCard::checkRoot(host.path() / "card"), "");
    EXPECT_EQ(nxhost::SdCard::checkRoot(missing), "SD card directory '" + missing.string() + "' does not exist");
    EXPECT_EQ(nxhost::SdCard::checkRoot(file), "SD card directory '" + file.string() + "' is not a directory");
    // Here the parent is a regular file, which the host reports differently from a missing name;
    // the message is still "does not exist".
    EXPECT_EQ(nxhost::SdCard::checkRoot(file / "sub"), "SD card directory '" + (file / "sub").string() + "' does not exist");
    EXPECT_FALSE(stdfs::exists(missing));
}

TEST(SdCardRoot, WithoutACardTheFileSystemDoesNotOpen) {
    testsupport::TempDir host;
    // The three roots are an empty path, a missing directory and a regular file.
    for (const stdfs::path& root : {stdfs::path(), host.path() / "missing", host.write("file.txt")}) {
        nxhost::ConsoleConfig config;
        config.sdRoot = root;
        nxhost::Console::boot(config);
        // fsInitialize obtains its service through sm, so sm must be open first and can be closed
        // once fs has its session. Starting fs succeeds without a card; only opening the card
        // fails.
        smInitialize();
        ASSERT_EQ(fsInitialize(), 0u);
        smExit();
        FsFileSystem fs;
        EXPECT_NE(fsOpenSdCardFileSystem(&fs), 0u) << root;
        EXPECT_EQ(nxhost::Console::get().sd().kind("/"), nxhost::SdCard::Kind::Missing);
        // Each round closes fs before the next one boots a new console.
        fsExit();
    }
    EXPECT_FALSE(stdfs::exists(host.path() / "missing"));
}

}  // namespace
