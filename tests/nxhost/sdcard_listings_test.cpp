// The card keeps each directory's listing until the directory changes: a change made on the
// host beside the stand-in shows at the next call, and so do the stand-in's own writes; both
// where the host's notices tell of changes and where the directories' stamps must.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <switch.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "card_tree.hpp"
#include "nxhost/console.hpp"
#include "nxhost/sdcard.hpp"
#include "sd_session.hpp"

namespace {

namespace stdfs = std::filesystem;
using nxhost::CardListings;
using nxhost::SdCard;
using testsupport::CardPath;
using testsupport::listCard;
using testsupport::SdSession;
using Kind = SdCard::Kind;
using Names = std::vector<std::string>;

constexpr u32 Both = FsDirOpenMode_ReadDirs | FsDirOpenMode_ReadFiles;

/** The tests run twice: the card watched for the host's notices, and told by stamps alone. */
class SdCardListings : public ::testing::TestWithParam<bool> {
protected:
    nxhost::ConsoleConfig config() const {
        nxhost::ConsoleConfig c;
        c.dirOrder = nxhost::DirOrder::Name;
        c.watchCard = GetParam();
        return c;
    }
};

INSTANTIATE_TEST_SUITE_P(Ways, SdCardListings, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& paramInfo) {
                             return paramInfo.param ? "Watched" : "Stamped";
                         });

/**
 * Dates every directory on the card an hour back, so that a listing read from now on is kept
 * on the strength of its stamps alone (not read again because its directory changed a moment
 * ago): what a test then sees of a change is what the stamps tell.
 */
void settle(const stdfs::path& card) {
    const timespec hourAgo{std::time(nullptr) - 3600, 0};
    const timespec times[2] = {hourAgo, hourAgo};
    ASSERT_EQ(utimensat(AT_FDCWD, card.c_str(), times, 0), 0);
    for (const auto& e : stdfs::recursive_directory_iterator(card)) {
        if (e.is_directory()) {
            ASSERT_EQ(utimensat(AT_FDCWD, e.path().c_str(), times, 0), 0);
        }
    }
}

Kind kind(std::string_view path) { return nxhost::Console::get().sd().kind(path); }

TEST_P(SdCardListings, ChangesOnTheHostShowAtTheNextCall) {
    struct Case {
        const char* what;
        std::function<void(const stdfs::path& card)> change;
        const char* path;
        Kind before;
        Kind after;
    };
    const Case cases[] = {
        {"a file made", [](const stdfs::path& c) { std::ofstream(c / "d/new.txt") << "new"; },
         "/d/NEW.txt", Kind::Missing, Kind::File},
        {"a file removed", [](const stdfs::path& c) { stdfs::remove(c / "d/old.txt"); }, "/d/old.txt", Kind::File,
         Kind::Missing},
        {"a file renamed", [](const stdfs::path& c) { stdfs::rename(c / "d/old.txt", c / "d/renamed.txt"); },
         "/d/Renamed.txt", Kind::Missing, Kind::File},
        {"a file replaced by a directory",
         [](const stdfs::path& c) {
             stdfs::remove(c / "d/old.txt");
             stdfs::create_directory(c / "d/old.txt");
         },
         "/d/old.txt", Kind::File, Kind::Directory},
        {"a directory on the way replaced",
         [](const stdfs::path& c) {
             stdfs::rename(c / "d", c / "moved");
             stdfs::create_directories(c / "d/sub");
         },
         "/d/sub/deep.txt", Kind::File, Kind::Missing},
        {"a directory made further down", [](const stdfs::path& c) { stdfs::create_directories(c / "d/sub/new"); },
         "/d/sub/NEW", Kind::Missing, Kind::Directory},
        {"a directory replaced by a file",
         [](const stdfs::path& c) {
             stdfs::remove_all(c / "d/sub");
             std::ofstream(c / "d/sub") << "file";
         },
         "/d/sub", Kind::Directory, Kind::File},
        {"a file replaced by a link to a directory",
         [](const stdfs::path& c) {
             stdfs::remove(c / "d/old.txt");
             stdfs::create_directory_symlink("sub", c / "d/old.txt");
         },
         "/d/old.txt", Kind::File, Kind::Directory},
        {"a file replaced by a link out of the card",
         [](const stdfs::path& c) {
             std::ofstream(c.parent_path() / "outside.txt") << "outside";
             stdfs::remove(c / "d/old.txt");
             stdfs::create_symlink("../../outside.txt", c / "d/old.txt");
         },
         "/d/old.txt", Kind::File, Kind::Missing},
        {"a file made, removed and made again in another spelling",
         [](const stdfs::path& c) {
             std::ofstream(c / "d/twice.txt") << "1";
             stdfs::remove(c / "d/twice.txt");
             std::ofstream(c / "d/Twice.TXT") << "2";
         },
         "/d/TWICE.txt", Kind::Missing, Kind::File},
    };
    for (const Case& c : cases) {
        SdSession s(config());
        s.write("d/old.txt", "old");
        s.write("d/sub/deep.txt", "deep");
        settle(s.card());
        EXPECT_EQ(kind(c.path), c.before) << c.what;
        c.change(s.card());
        EXPECT_EQ(kind(c.path), c.after) << c.what;
    }
}

TEST_P(SdCardListings, ReadsAndListingsFollowTheHostsNames) {
    SdSession s(config());
    s.write("d/old.txt", "old");
    s.write("d/keep.txt", "keep");
    settle(s.card());
    EXPECT_EQ(testsupport::readCardFile(&s.fs, "/d/OLD.TXT"), "old");
    EXPECT_EQ(listCard(&s.fs, "/d", Both), (Names{"keep.txt", "old.txt"}));

    // The same name in another case is another host name: the old spelling is gone.
    stdfs::rename(s.card() / "d/old.txt", s.card() / "d/Old.TXT");
    s.write("d/new.txt", "new");
    EXPECT_EQ(testsupport::readCardFile(&s.fs, "/d/old.txt"), "old");
    EXPECT_EQ(testsupport::readCardFile(&s.fs, "/d/new.txt"), "new");
    EXPECT_EQ(listCard(&s.fs, "/d", Both), (Names{"Old.TXT", "keep.txt", "new.txt"}));
}

TEST_P(SdCardListings, TheStandInsOwnWritesShowAtOnce) {
    SdSession s(config());
    s.mkdir("d");
    settle(s.card());
    ASSERT_EQ(listCard(&s.fs, "/d", Both), Names{});

    // Each write, then what a look-up in another spelling and a listing of its directory find.
    struct Step {
        std::function<Result()> write;
        const char* path;
        Kind kind;
        const char* dir;
        Names listing;
    };
    FsFileSystem* fs = &s.fs;
    const Step steps[] = {
        {[&] { return fsFsCreateDirectory(fs, CardPath("/d/x")); }, "/D/X", Kind::Directory, "/d", {"x/"}},
        {[&] { return fsFsCreateFile(fs, CardPath("/d/x/f"), 0, 0); }, "/d/x/F", Kind::File, "/d/x", {"f"}},
        {[&] { return fsFsDeleteFile(fs, CardPath("/d/X/f")); }, "/d/x/f", Kind::Missing, "/d/x", {}},
        {[&] { return fsFsDeleteDirectory(fs, CardPath("/d/x")); }, "/d/x", Kind::Missing, "/d", {}},
        // The name is free again, for either kind.
        {[&] { return fsFsCreateFile(fs, CardPath("/d/X"), 0, 0); }, "/d/x", Kind::File, "/d", {"X"}},
    };
    for (const Step& step : steps) {
        ASSERT_EQ(step.write(), 0u) << step.path;
        EXPECT_EQ(kind(step.path), step.kind) << step.path;
        EXPECT_EQ(listCard(&s.fs, step.dir, Both), step.listing) << step.path;
    }
}

// The configured directory is looked up again whenever it leads elsewhere: a card swapped, taken
// out or put back between calls.
TEST_P(SdCardListings, TheCardItselfIsFoundAgainWhenItChanges) {
    SdSession s(config());
    s.write("x.txt", "first");
    const stdfs::path host = s.host().path();
    EXPECT_EQ(testsupport::readCardFile(&s.fs, "/x.txt"), "first");

    // The configured path becomes a symlink, to this card and then to another.
    stdfs::rename(s.card(), host / "a");
    s.host().write("b/x.txt", "second");
    stdfs::create_directory_symlink("b", s.card());
    EXPECT_EQ(testsupport::readCardFile(&s.fs, "/x.txt"), "second");
    stdfs::remove(s.card());
    stdfs::create_directory_symlink("a", s.card());
    EXPECT_EQ(testsupport::readCardFile(&s.fs, "/X.TXT"), "first");

    // Taken out, then another put in at the same place.
    stdfs::remove(s.card());
    FsFile file;
    EXPECT_EQ(fsFsOpenFile(&s.fs, CardPath("/x.txt"), FsOpenMode_Read, &file), SdCard::NotInserted);
    EXPECT_EQ(kind("/x.txt"), Kind::Missing);
    s.write("x.txt", "third");
    EXPECT_EQ(testsupport::readCardFile(&s.fs, "/x.txt"), "third");
}

// The directories on the way to the card can change too: the card's parent renamed, another card
// in its place.
TEST_P(SdCardListings, ACardWhoseParentIsReplacedIsFoundAgain) {
    SdSession s(config());
    s.write("x.txt", "first");
    EXPECT_EQ(testsupport::readCardFile(&s.fs, "/x.txt"), "first");

    const stdfs::path host = s.host().path();
    const stdfs::path moved = host.string() + "-moved";
    stdfs::rename(host, moved);
    stdfs::create_directories(host / "card");
    std::ofstream(host / "card/x.txt") << "second";
    EXPECT_EQ(testsupport::readCardFile(&s.fs, "/x.txt"), "second");
    stdfs::remove_all(host);
    FsFile file;
    EXPECT_EQ(fsFsOpenFile(&s.fs, CardPath("/x.txt"), FsOpenMode_Read, &file), SdCard::NotInserted);
    stdfs::rename(moved, host);  // for the session's clean-up
    EXPECT_EQ(testsupport::readCardFile(&s.fs, "/x.txt"), "first");
}

// A directory reached through a symlink has directories on the way to it that nothing listed,
// so nothing watches them: a rename there must still show.
TEST_P(SdCardListings, ARenameOnTheWayToASymlinksTargetShows) {
    SdSession s(config());
    s.write("a/b/c/Old.txt", "old");
    stdfs::create_directory_symlink("a/b/c", s.card() / "link");
    settle(s.card());
    EXPECT_EQ(testsupport::readCardFile(&s.fs, "/link/old.txt"), "old");

    // Another c in another b, its file in another spelling.
    stdfs::rename(s.card() / "a/b", s.card() / "a/moved");
    s.write("a/b/c/NEW.txt", "new");
    EXPECT_EQ(testsupport::readCardFile(&s.fs, "/a/b/c/new.txt"), "new");
    EXPECT_EQ(testsupport::readCardFile(&s.fs, "/link/new.txt"), "new");
    EXPECT_EQ(kind("/link/old.txt"), Kind::Missing);
}

// More changes at once than the host queues notices for: they are lost, and so is every listing.
TEST(SdCardWatch, ChangesBeyondTheHostsQueueStillShow) {
    std::ifstream limitFile("/proc/sys/fs/inotify/max_queued_events");
    long limit = 0;
    if (!(limitFile >> limit) || limit > 100000) GTEST_SKIP() << "the host queues too many notices to flood";
    nxhost::ConsoleConfig config;
    SdSession s(config);
    s.write("flood/a");
    s.write("d/old.txt");
    EXPECT_EQ(kind("/flood/a"), Kind::File);
    EXPECT_EQ(kind("/d/old.txt"), Kind::File);

    // Each rename is two notices, and none merges with the one before.
    const stdfs::path a = s.card() / "flood/a", b = s.card() / "flood/b";
    for (long i = 0; i <= limit / 2; i++) (i % 2 == 0) ? stdfs::rename(a, b) : stdfs::rename(b, a);
    stdfs::remove(s.card() / "d/old.txt");
    EXPECT_EQ(kind("/d/old.txt"), Kind::Missing);
    EXPECT_EQ(kind("/flood/b"), Kind::File);
}

// Where the host's stamps are coarse, a change can leave them as they were: the listing is
// kept only when no change since its reading could have.
TEST(SdCardStamps, TellAChangeUnlessItCouldShareTheirTick) {
    constexpr s64 Ms = 1'000'000;
    constexpr s64 T = 1'700'000'000'000 * Ms;  // the directory's last change
    constexpr s64 Grain = 10 * Ms;
    auto stamp = [](s64 mtime, s64 ctime, ino_t ino = 2) {
        CardListings::Stamp s;
        s.dev = 1;
        s.ino = ino;
        s.size = 4096;
        s.mtime = timespec{time_t(mtime / 1'000'000'000), long(mtime % 1'000'000'000)};
        s.ctime = timespec{time_t(ctime / 1'000'000'000), long(ctime % 1'000'000'000)};
        return s;
    };
    struct Case {
        const char* what;
        CardListings::Stamp then;
        s64 readAt;
        CardListings::Stamp stamp;
        s64 now;
        s64 grain;
        bool holds;
    };
    const Case cases[] = {
        {"read long after the change", stamp(T, T), T + 1000 * Ms, stamp(T, T), T + 5000 * Ms, Grain, true},
        {"read within the change's tick", stamp(T, T), T + Ms, stamp(T, T), T + 2 * Ms, Grain, false},
        {"read within the tick, asked much later", stamp(T, T), T + Ms, stamp(T, T), T + 9000 * Ms, Grain, false},
        {"modification time moved", stamp(T, T), T + 1000 * Ms, stamp(T + 1, T), T + 1000 * Ms, Grain, false},
        {"change time moved", stamp(T, T), T + 1000 * Ms, stamp(T, T + 1), T + 1000 * Ms, Grain, false},
        {"another directory", stamp(T, T), T + 1000 * Ms, stamp(T, T, 3), T + 1000 * Ms, Grain, false},
        {"modification time set back, change time recent", stamp(T - 3600'000 * Ms, T), T + Ms,
         stamp(T - 3600'000 * Ms, T), T + 2 * Ms, Grain, true},
        // A card written by a console whose clock ran ahead of this one.
        {"stamps far ahead of the clock", stamp(T, T), T - 3600'000 * Ms, stamp(T, T), T - 3000'000 * Ms, Grain,
         true},
        {"the clock catching up with the stamps", stamp(T, T), T - 3600'000 * Ms, stamp(T, T), T - 5 * Ms, Grain,
         false},
        {"stamps from another machine's clock", stamp(T, T), T + 1000 * Ms, stamp(T, T), T + 5000 * Ms,
         CardListings::Unsettled, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CardListings::holds(c.then, c.readAt, c.grain, c.stamp, [&] { return c.now; }), c.holds) << c.what;
    }
}

}  // namespace
