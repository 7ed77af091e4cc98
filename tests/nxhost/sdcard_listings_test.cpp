// The card keeps each directory's listing until the directory changes: a change made on the
// host beside the stand-in shows at the next call, and so do the stand-in's own writes.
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

nxhost::ConsoleConfig nameOrder() {
    nxhost::ConsoleConfig c;
    c.dirOrder = nxhost::DirOrder::Name;
    return c;
}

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

TEST(SdCardListings, ChangesOnTheHostShowAtTheNextCall) {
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
    };
    for (const Case& c : cases) {
        SdSession s;
        s.write("d/old.txt", "old");
        s.write("d/sub/deep.txt", "deep");
        settle(s.card());
        EXPECT_EQ(kind(c.path), c.before) << c.what;
        c.change(s.card());
        EXPECT_EQ(kind(c.path), c.after) << c.what;
    }
}

TEST(SdCardListings, ReadsAndListingsFollowTheHostsNames) {
    SdSession s(nameOrder());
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

TEST(SdCardListings, TheStandInsOwnWritesShowAtOnce) {
    SdSession s(nameOrder());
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

// Where the host's stamps are coarse, a change can leave them as they were: the listing is
// kept only when no change since its reading could have.
TEST(SdCardListings, StampsTellAChangeUnlessItCouldShareTheirTick) {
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
