// Names on the card ignore case, as on its FAT/exFAT file system.
#include <gtest/gtest.h>
#include <switch.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "nxhost/console.hpp"
#include "nxhost/sdcard.hpp"
#include "sd_session.hpp"
#include "temp_dir.hpp"

namespace {

namespace stdfs = std::filesystem;
using nxhost::SdCard;
using testsupport::CardBacking;
using testsupport::CardPath;
using testsupport::SdSession;

// Drives the fs calls with names whose case differs from the card's, and checks that they reach
// the entry already there instead of making a second one. Each test opens its own SdSession,
// writes files in a known spelling, then acts through that session's file system. The
// parameterised tests run once per backing; the last one takes the default session, because it
// needs sibling names that the host itself keeps apart by case.
class SdCardCase : public ::testing::TestWithParam<CardBacking> {};
INSTANTIATE_TEST_SUITE_P(Backings, SdCardCase, testsupport::CardBackings(), testsupport::backingName);

/** The names in a host directory, sorted. */
std::vector<std::string> hostNames(const stdfs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : stdfs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // The directory iterator promises no order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_P(SdCardCase, UpperCaseFlagPathReachesLowerCaseProgramDirectory) {
    SdSession s(GetParam());
    s.write("atmosphere/contents/0100000000000abc/toolbox.json", "{}");
    const char* flags = "/atmosphere/contents/0100000000000ABC/flags";
    const char* flag = "/atmosphere/contents/0100000000000ABC/flags/boot2.flag";

    // The directory goes first, since creating a file does not make its parents. The path says ABC
    // while the card holds abc, so a case-sensitive look-up would fail here on a missing parent.
    ASSERT_EQ(fsFsCreateDirectory(&s.fs, CardPath(flags)), 0u);
    ASSERT_EQ(fsFsCreateFile(&s.fs, CardPath(flag), 0, 0), 0u);
    // Made in the spelling already on the card.
    EXPECT_EQ(testsupport::listCard(&s.fs, "/atmosphere/contents", FsDirOpenMode_ReadDirs),
              std::vector<std::string>{"0100000000000abc/"});
    EXPECT_EQ(testsupport::listCard(&s.fs, "/atmosphere/contents/0100000000000abc/flags", FsDirOpenMode_ReadFiles),
              std::vector<std::string>{"boot2.flag"});
    // Here the result is read straight from the host's disk, so the check does not rest on the
    // listing calls alone.
    if (GetParam() == CardBacking::Host) {
        EXPECT_EQ(hostNames(s.card() / "atmosphere/contents"), std::vector<std::string>{"0100000000000abc"});
        EXPECT_TRUE(stdfs::is_regular_file(s.card() / "atmosphere/contents/0100000000000abc/flags/boot2.flag"));
    }

    // Any spelling finds it again, through fs and through the console's own look-ups.
    EXPECT_EQ(testsupport::readCardFile(&s.fs, "/ATMOSPHERE/Contents/0100000000000abc/FLAGS/Boot2.Flag"), "");
    EXPECT_EQ(nxhost::Console::get().sd().kind(flag), SdCard::Kind::File);
    EXPECT_EQ(nxhost::Console::get().sd().kind("/Atmosphere/CONTENTS/0100000000000AbC"), SdCard::Kind::Directory);
    ASSERT_EQ(fsFsDeleteFile(&s.fs, CardPath("/atmosphere/contents/0100000000000abc/flags/BOOT2.FLAG")), 0u);
    EXPECT_EQ(s.kind(flag), SdCard::Kind::Missing);
}

TEST_P(SdCardCase, CreatingANameThatExistsInAnotherCaseFails) {
    SdSession s(GetParam());
    s.write("mod/flags/boot2.flag", "keep");
    // A create that emptied the file and then reported failure would show as a difference from
    // this snapshot.
    const std::string before = s.snapshot();

    EXPECT_EQ(R_DESCRIPTION(fsFsCreateDirectory(&s.fs, CardPath("/mod/FLAGS"))), u32(FsError_PathAlreadyExists));
    EXPECT_EQ(R_DESCRIPTION(fsFsCreateDirectory(&s.fs, CardPath("/MOD"))), u32(FsError_PathAlreadyExists));
    EXPECT_EQ(R_DESCRIPTION(fsFsCreateFile(&s.fs, CardPath("/mod/Flags/BOOT2.FLAG"), 0, 0)), u32(FsError_PathAlreadyExists));
    // A file and a directory share one name space.
    EXPECT_EQ(R_DESCRIPTION(fsFsCreateFile(&s.fs, CardPath("/Mod/flags"), 0, 0)), u32(FsError_PathAlreadyExists));
    EXPECT_EQ(s.snapshot(), before);
}

// Capitals come before small letters in byte order: 'D' is 0x44 and 'd' 0x64, 'U' is 0x55 and 'u'
// 0x75, which gives DUP, Dup, dup. DUP therefore answers for each spelling, even for /dup and
// /Dup, which match a host name exactly.
TEST(SdCardCaseOnHost, HostNamesDifferingOnlyInCaseResolveToTheFirstByByteOrder) {
    SdSession s;
    s.write("dup/which", "lower");
    s.write("Dup/which", "upper");
    s.write("DUP/which", "capitals");
    for (const char* spelling : {"/dup/which", "/Dup/which", "/DUP/which", "/dUP/which"}) {
        EXPECT_EQ(testsupport::readCardFile(&s.fs, spelling), "capitals") << spelling;
    }
    // The listing shows what the host holds.
    std::vector<std::string> names = testsupport::listCard(&s.fs, "/", FsDirOpenMode_ReadDirs);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"DUP/", "Dup/", "dup/"}));
}

}  // namespace
