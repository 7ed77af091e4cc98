// Directory listings: what they hold, in which order, read how many at a time, on either backing.
#include <dirent.h>
#include <gtest/gtest.h>
#include <switch.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "nxhost/console.hpp"
#include "nxhost/sdcard.hpp"
#include "sd_session.hpp"

namespace {

using nxhost::ConsoleConfig;
using nxhost::DirOrder;
using testsupport::listCard;
using testsupport::CardBacking;
using testsupport::CardPath;
using testsupport::SdSession;
using Names = std::vector<std::string>;

// Checks what fsDirRead delivers for a directory: the entries the open mode selects, their order,
// how a listing is split over reads, and that it stays as it was at opening. The FsListing suite
// runs on each backing the helpers supply, while host order is tested apart, since a host
// directory follows readdir and a card in memory follows creation. A test starts an SdSession,
// fills the card through it and lists through the fs calls, often by way of listCard, which marks
// directories with a trailing slash. Name order is configured where an expected sequence would
// otherwise depend on the backing.
constexpr u32 Both = FsDirOpenMode_ReadDirs | FsDirOpenMode_ReadFiles;

ConsoleConfig nameOrder() {
    ConsoleConfig c;
    c.dirOrder = DirOrder::Name;
    return c;
}

/** A directory of two subdirectories and two files, made in no particular order. */
void fillMixed(SdSession& s) {
    s.write("d/b.txt", "12345");
    s.mkdir("d/sub2");
    s.write("d/a.txt", "");
    // Making the nested file brings sub1 into being as its parent. The file itself must not show
    // up in a listing of /d.
    s.write("d/sub1/nested.txt", "not listed");
}

class FsListing : public ::testing::TestWithParam<CardBacking> {};
INSTANTIATE_TEST_SUITE_P(Backings, FsListing, testsupport::CardBackings(), testsupport::backingName);

TEST_P(FsListing, OpenModeChoosesDirectoriesFilesOrBoth) {
    SdSession s(nameOrder(), GetParam());
    fillMixed(s);
    struct Case {
        u32 mode;
        Names expected;
    };
    // Files and directories are sorted together by name; the files come first here just because a
    // and b sort before s.
    const Case cases[] = {
        {FsDirOpenMode_ReadDirs, {"sub1/", "sub2/"}},
        {FsDirOpenMode_ReadFiles, {"a.txt", "b.txt"}},
        {Both, {"a.txt", "b.txt", "sub1/", "sub2/"}},
    };
    for (const Case& c : cases) EXPECT_EQ(listCard(&s.fs, "/d", c.mode), c.expected) << "mode " << c.mode;

    FsDir dir;
    // A mode has to ask for directories, files or both: 0 asks for neither, and
    // FsDirOpenMode_NoFileSize alone is a modifier that selects nothing.
    EXPECT_EQ(R_DESCRIPTION(fsFsOpenDirectory(&s.fs, CardPath("/d"), 0, &dir)), u32(FsError_InvalidOpenMode));
    EXPECT_EQ(R_DESCRIPTION(fsFsOpenDirectory(&s.fs, CardPath("/d"), FsDirOpenMode_NoFileSize, &dir)),
              u32(FsError_InvalidOpenMode));
}

TEST_P(FsListing, EntriesCarryTypeAndSize) {
    SdSession s(nameOrder(), GetParam());
    fillMixed(s);
    for (bool noSize : {false, true}) {
        FsDir dir;
        ASSERT_EQ(fsFsOpenDirectory(&s.fs, CardPath("/d"), Both | (noSize ? u32(FsDirOpenMode_NoFileSize) : 0u), &dir), 0u);
        FsDirectoryEntry e[4];
        s64 count = 0;
        ASSERT_EQ(fsDirRead(&dir, &count, 4, e), 0u);
        ASSERT_EQ(count, 4);
        // Name order puts a.txt, b.txt, sub1 and sub2 at indexes 0 to 3.
        EXPECT_STREQ(e[1].name, "b.txt");
        EXPECT_EQ(e[1].type, FsDirEntryType_File);
        // b.txt holds the five bytes 12345; the no-size mode reports 0 instead.
        EXPECT_EQ(e[1].file_size, noSize ? 0 : 5);
        EXPECT_EQ(e[2].type, FsDirEntryType_Dir);
        EXPECT_EQ(e[2].file_size, 0);
        fsDirClose(&dir);
    }
}

TEST_P(FsListing, ReadsDeliverUpToMaxThenZeroAtTheEnd) {
    SdSession s(GetParam());
    for (const char* n : {"1", "2", "3", "4", "5"}) s.mkdir(std::string("d/") + n);
    FsDir dir;
    ASSERT_EQ(fsFsOpenDirectory(&s.fs, CardPath("/d"), FsDirOpenMode_ReadDirs, &dir), 0u);
    FsDirectoryEntry e[2];
    std::vector<s64> counts;
    for (int i = 0; i < 5; i++) {
        // A read that leaves the count unwritten would put this -1 into counts.
        s64 count = -1;
        ASSERT_EQ(fsDirRead(&dir, &count, 2, e), 0u);
        counts.push_back(count);
    }
    // Five entries in reads of at most two give 2, 2 and 1. Reading on after the end keeps
    // succeeding with 0.
    EXPECT_EQ(counts, (std::vector<s64>{2, 2, 1, 0, 0}));
    fsDirClose(&dir);
}

/** The directories in @p dir as the host lists them. */
Names readdirOrder(const std::filesystem::path& dir) {
    Names host;
    DIR* d = opendir(dir.c_str());
    while (const dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        // readdir also reports . and .., which fs listings leave out. The added slash matches the
        // form listCard gives directories.
        if (n != "." && n != "..") host.push_back(n + "/");
    }
    closedir(d);
    return host;
}

TEST(FsListingOnHost, HostOrderIsTheHostsReaddirOrder) {
    SdSession s;
    for (const char* n : {"m", "c", "x", "a", "q", "f"}) s.mkdir(std::string("d/") + n);
    EXPECT_EQ(listCard(&s.fs, "/d", FsDirOpenMode_ReadDirs), readdirOrder(s.card() / "d"));

    // Entries removed and made since, on the host and by the stand-in (where the host may put the
    // new ones in the old ones' places), leave it the host's order.
    ASSERT_EQ(fsFsDeleteDirectory(&s.fs, CardPath("/d/c")), 0u);
    std::filesystem::remove(s.card() / "d/x");
    s.mkdir("d/k");
    ASSERT_EQ(fsFsCreateDirectory(&s.fs, CardPath("/d/b")), 0u);
    EXPECT_EQ(listCard(&s.fs, "/d", FsDirOpenMode_ReadDirs), readdirOrder(s.card() / "d"));
}

TEST(FsListingInMemory, HostOrderIsTheOrderEntriesWereMade) {
    SdSession s(CardBacking::Memory);
    for (const char* n : {"m", "c", "x", "a"}) s.mkdir(std::string("d/") + n);
    ASSERT_EQ(fsFsDeleteDirectory(&s.fs, CardPath("/d/c")), 0u);
    // Making c again puts it at the end, not in its former place, which gives m, x, a, c.
    s.write("d/c");
    EXPECT_EQ(listCard(&s.fs, "/d", FsDirOpenMode_ReadDirs | FsDirOpenMode_ReadFiles), (Names{"m/", "x/", "a/", "c"}));
}

TEST_P(FsListing, NameOrderIsByteOrder) {
    SdSession s(nameOrder(), GetParam());
    // Names that differ ignoring case, as a card can hold them.
    for (const char* n : {"b", "a", "C", "_", "A0", "c0"}) s.mkdir(std::string("d/") + n);
    // In ASCII, capitals come before the underscore and the underscore before small letters, hence
    // C, _, a. Ignoring case would give another sequence, with a next to A0.
    EXPECT_EQ(listCard(&s.fs, "/d", FsDirOpenMode_ReadDirs), (Names{"A0/", "C/", "_/", "a/", "b/", "c0/"}));
}

TEST_P(FsListing, ChosenOrderComesFirstThenTheConfiguredOrder) {
    SdSession s(nameOrder(), GetParam());
    for (const char* n : {"a", "b", "c", "d", "e"}) s.mkdir(std::string("atmosphere/contents/") + n);
    nxhost::SdCard& sd = nxhost::Console::get().sd();

    // The override's path and names ignore case; names not on the card are skipped.
    ASSERT_TRUE(sd.setListingOrder("/ATMOSPHERE/Contents/", {"D", "missing", "b"}));
    // D finds d, and b follows as the override lists them; a, c and e come after in name order.
    EXPECT_EQ(listCard(&s.fs, "/atmosphere/contents", FsDirOpenMode_ReadDirs), (Names{"d/", "b/", "a/", "c/", "e/"}));
    // The card's own list follows the same override but gives names without a slash.
    EXPECT_EQ(sd.list("/atmosphere/contents", true, false), (Names{"d", "b", "a", "c", "e"}));
    // Other directories keep their order.
    s.mkdir("atmosphere/z");
    EXPECT_EQ(listCard(&s.fs, "/atmosphere", FsDirOpenMode_ReadDirs), (Names{"contents/", "z/"}));

    // An empty order removes the override.
    ASSERT_TRUE(sd.setListingOrder("/atmosphere/contents", {}));
    EXPECT_EQ(listCard(&s.fs, "/atmosphere/contents", FsDirOpenMode_ReadDirs), (Names{"a/", "b/", "c/", "d/", "e/"}));
    // The path must be absolute; this one, with no leading slash, is refused.
    EXPECT_FALSE(sd.setListingOrder("relative", {"a"}));
}

TEST_P(FsListing, ListingIsTheDirectoryAsItWasWhenOpened) {
    SdSession s(nameOrder(), GetParam());
    s.mkdir("d/a");
    s.mkdir("d/b");
    FsDir dir;
    ASSERT_EQ(fsFsOpenDirectory(&s.fs, CardPath("/d"), FsDirOpenMode_ReadDirs, &dir), 0u);
    // Deleting an entry inside /d is allowed while its listing is open. The listing still delivers
    // a, and it leaves out c, which is made later.
    ASSERT_EQ(fsFsDeleteDirectory(&s.fs, CardPath("/d/a")), 0u);
    s.mkdir("d/c");
    Names got;
    FsDirectoryEntry e;
    s64 count = 0;
    while (fsDirRead(&dir, &count, 1, &e) == 0 && count == 1) got.push_back(e.name);
    EXPECT_EQ(got, (Names{"a", "b"}));
    fsDirClose(&dir);
}

TEST_P(FsListing, OnlyDirectoriesCanBeListed) {
    SdSession s(GetParam());
    s.write("file.txt");
    FsDir dir;
    // A file named as a directory gives the same error as a missing path.
    EXPECT_EQ(R_DESCRIPTION(fsFsOpenDirectory(&s.fs, CardPath("/file.txt"), Both, &dir)), u32(FsError_PathNotFound));
    EXPECT_EQ(R_DESCRIPTION(fsFsOpenDirectory(&s.fs, CardPath("/missing"), Both, &dir)), u32(FsError_PathNotFound));
    EXPECT_EQ(R_DESCRIPTION(fsFsOpenDirectory(&s.fs, CardPath("/missing/below"), Both, &dir)), u32(FsError_PathNotFound));
    // Failed opens leave INVALID_HANDLE in the caller's struct.
    EXPECT_EQ(dir.s.session, INVALID_HANDLE);
    EXPECT_EQ(listCard(&s.fs, "/", Both), Names{"file.txt"});
}

}  // namespace
