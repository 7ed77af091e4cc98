// What only a card kept in memory does: it touches no host file, goes with the console, can be
// put back as it was, and has room for so much.
#include <gtest/gtest.h>
#include <switch.h>

#include <filesystem>
#include <string>
#include <vector>

#include "card_files.hpp"
#include "nxhost/console.hpp"
#include "nxhost/sdcard.hpp"
#include "sd_session.hpp"
#include "temp_dir.hpp"

namespace {

using nxhost::SdCard;
using testsupport::CardBacking;
using testsupport::CardPath;
using testsupport::SdSession;

SdCard& sd() { return nxhost::Console::get().sd(); }

TEST(SdCardMemory, TouchesNoHostFileAndGoesWithTheConsole) {
    {
        SdSession s(CardBacking::Memory);
        s.write("config/orvo/config.ini", "[orvo]");
        EXPECT_EQ(s.read("/config/orvo/config.ini"), "[orvo]");
        // The configured host directory stays as it was, empty.
        EXPECT_TRUE(std::filesystem::is_empty(s.card()));
    }
    SdSession again(CardBacking::Memory);
    EXPECT_EQ(again.snapshot(), "");
}

TEST(SdCardMemory, KeptContentsComeBackWhenNothingIsOpen) {
    SdSession s(CardBacking::Memory);
    s.write("atmosphere/contents/A/toolbox.json", "{}");
    s.mkdir("atmosphere/contents/A/flags");
    const std::string kept = s.snapshot();
    ASSERT_TRUE(sd().keepContents());

    s.write("atmosphere/contents/A/toolbox.json", "changed");
    ASSERT_EQ(fsFsDeleteDirectory(&s.fs, CardPath("/atmosphere/contents/A/flags")), 0u);
    s.write("new/file", "x");
    ASSERT_NE(s.snapshot(), kept);

    // Not while a file is open: its handle would outlive the entry it reads.
    FsFile f;
    ASSERT_EQ(fsFsOpenFile(&s.fs, CardPath("/new/file"), FsOpenMode_Read, &f), 0u);
    EXPECT_FALSE(sd().restoreContents());
    fsFileClose(&f);
    ASSERT_TRUE(sd().restoreContents());
    EXPECT_EQ(s.snapshot(), kept);

    // Again and again from the same contents.
    s.write("new/file", "x");
    ASSERT_TRUE(sd().restoreContents());
    EXPECT_EQ(s.snapshot(), kept);
}

// The entries are found by name through an index that removals, new entries and restores keep.
TEST(SdCardMemory, NamesAreFoundInAnyCaseAfterRemovalsAndRestores) {
    SdSession s(CardBacking::Memory);
    for (const char* name : {"d/Alpha", "d/beta", "d/GAMMA"}) s.mkdir(name);
    ASSERT_TRUE(sd().keepContents());

    ASSERT_EQ(fsFsDeleteDirectory(&s.fs, CardPath("/d/BETA")), 0u);
    EXPECT_EQ(s.kind("/d/beta"), SdCard::Kind::Missing);
    ASSERT_EQ(fsFsCreateDirectory(&s.fs, CardPath("/d/Beta")), 0u);
    EXPECT_EQ(R_DESCRIPTION(fsFsCreateDirectory(&s.fs, CardPath("/d/alpha"))), u32(FsError_PathAlreadyExists));
    EXPECT_EQ(sd().list("/d", true, true), (std::vector<std::string>{"Alpha", "GAMMA", "Beta"}));
    EXPECT_EQ(s.kind("/d/BETA"), SdCard::Kind::Directory);

    ASSERT_TRUE(sd().restoreContents());
    EXPECT_EQ(sd().list("/d", true, true), (std::vector<std::string>{"Alpha", "beta", "GAMMA"}));
    for (const char* path : {"/d/ALPHA", "/d/Beta", "/d/gamma"}) EXPECT_EQ(s.kind(path), SdCard::Kind::Directory) << path;
    ASSERT_EQ(fsFsDeleteDirectory(&s.fs, CardPath("/d/alpha")), 0u);
    EXPECT_EQ(s.kind("/d/Alpha"), SdCard::Kind::Missing);
}

TEST(SdCardMemory, AHostDirectoryCannotBeKept) {
    SdSession s(CardBacking::Host);
    s.write("f", "x");
    EXPECT_FALSE(sd().keepContents());
    EXPECT_FALSE(sd().restoreContents());
    EXPECT_EQ(s.read("/f"), "x");
}

TEST(SdCardMemory, AFileLargerThanTheRoomFailsAndLeavesNothing) {
    SdSession s(CardBacking::Memory);
    constexpr s64 Room = s64(256) << 20;
    EXPECT_EQ(R_DESCRIPTION(fsFsCreateFile(&s.fs, CardPath("/big"), Room + 1, 0)), u32(FsError_OutOfResource));
    EXPECT_EQ(s.kind("/big"), SdCard::Kind::Missing);

    s.write("f", "abc");
    FsFile f;
    ASSERT_EQ(fsFsOpenFile(&s.fs, CardPath("/f"), FsOpenMode_Write | FsOpenMode_Append, &f), 0u);
    EXPECT_EQ(R_DESCRIPTION(fsFileWrite(&f, Room, "x", 1, FsWriteOption_None)), u32(FsError_OutOfResource));
    fsFileClose(&f);
    EXPECT_EQ(s.read("/f"), "abc");
}

}  // namespace
