// The file-system operations the overlay relies on, their handles and the service they need, on
// a card in a host directory and on one kept in memory alike.
#include <gtest/gtest.h>
#include <switch.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "nxhost/console.hpp"
#include "nxhost/sdcard.hpp"
#include "sd_session.hpp"
#include "temp_dir.hpp"

namespace {

namespace stdfs = std::filesystem;
using testsupport::readCardFile;
using testsupport::CardBacking;
using testsupport::CardPath;
using testsupport::SdSession;
using Kind = nxhost::SdCard::Kind;

// Runs the fs calls of switch.h against the emulated SD card and checks their results, the bytes
// they move and the state they leave the card in. A test builds an SdSession, fills the card
// through the session's own helpers, then makes the calls on the session's file system s.fs. The
// parameterized suites take the card's backing from GetParam, so one body holds both kinds of card
// to the same answers. Most refusals are compared through desc, which keeps only the description
// of a Result; a test that cares about the module too compares the whole value. The table from
// handleOps is shared by the tests of stale handles and of the closed service.
u32 desc(Result rc) { return R_DESCRIPTION(rc); }

class FsDirectories : public ::testing::TestWithParam<CardBacking> {};
class FsFiles : public ::testing::TestWithParam<CardBacking> {};
class FsHandles : public ::testing::TestWithParam<CardBacking> {};
class FsService : public ::testing::TestWithParam<CardBacking> {};
// A TEST_P runs only for a suite that is instantiated, so a new fixture needs a line of its own
// here. The name function puts the backing into the test's name.
INSTANTIATE_TEST_SUITE_P(Backings, FsDirectories, testsupport::CardBackings(), testsupport::backingName);
INSTANTIATE_TEST_SUITE_P(Backings, FsFiles, testsupport::CardBackings(), testsupport::backingName);
INSTANTIATE_TEST_SUITE_P(Backings, FsHandles, testsupport::CardBackings(), testsupport::backingName);
INSTANTIATE_TEST_SUITE_P(Backings, FsService, testsupport::CardBackings(), testsupport::backingName);

TEST_P(FsDirectories, CreateMakesOneAndLeavesAnExistingOneUnchanged) {
    SdSession s(GetParam());
    // The directories above the file come into being with it, and the first create below relies on
    // that: its parent /atmosphere/contents is made nowhere else.
    s.write("atmosphere/contents/X/flags/boot2.flag", "flag");
    ASSERT_EQ(fsFsCreateDirectory(&s.fs, CardPath("/atmosphere/contents/Y")), 0u);
    EXPECT_EQ(s.kind("/atmosphere/contents/Y"), Kind::Directory);

    // Taken after the one create that succeeds, so that the refused calls below are together
    // compared with a single state of the card.
    const std::string before = s.snapshot();
    EXPECT_EQ(desc(fsFsCreateDirectory(&s.fs, CardPath("/atmosphere/contents/X/flags"))), u32(FsError_PathAlreadyExists));
    EXPECT_EQ(desc(fsFsCreateDirectory(&s.fs, CardPath("/"))), u32(FsError_PathAlreadyExists));
    // A file that holds the name counts as existing, just as a directory does.
    EXPECT_EQ(desc(fsFsCreateDirectory(&s.fs, CardPath("/atmosphere/contents/X/flags/boot2.flag"))),
              u32(FsError_PathAlreadyExists));
    EXPECT_EQ(desc(fsFsCreateDirectory(&s.fs, CardPath("/missing/flags"))), u32(FsError_PathNotFound));
    // A file in the place of the parent is answered like a missing parent, not like a name already
    // taken.
    EXPECT_EQ(desc(fsFsCreateDirectory(&s.fs, CardPath("/atmosphere/contents/X/flags/boot2.flag/sub"))),
              u32(FsError_PathNotFound));
    EXPECT_EQ(s.snapshot(), before);
}

TEST_P(FsDirectories, DeleteRemovesOnlyEmptyDirectories) {
    SdSession s(GetParam());
    s.mkdir("empty");
    s.write("full/file", "x");
    EXPECT_EQ(desc(fsFsDeleteDirectory(&s.fs, CardPath("/full"))), u32(FsError_DirectoryNotEmpty));
    // The wrong kind of entry is answered as if nothing were there: deleting a directory never
    // falls back to deleting a file.
    EXPECT_EQ(desc(fsFsDeleteDirectory(&s.fs, CardPath("/full/file"))), u32(FsError_PathNotFound));
    EXPECT_EQ(desc(fsFsDeleteDirectory(&s.fs, CardPath("/missing"))), u32(FsError_PathNotFound));
    // Only failure is required for the root, with no particular code.
    EXPECT_NE(fsFsDeleteDirectory(&s.fs, CardPath("/")), 0u);
    EXPECT_EQ(s.kind("/full/file"), Kind::File);
    // The directory was made as "empty", so this succeeds only if names match whatever their case.
    ASSERT_EQ(fsFsDeleteDirectory(&s.fs, CardPath("/EMPTY")), 0u);
    EXPECT_EQ(s.kind("/empty"), Kind::Missing);
}

TEST_P(FsFiles, CreateNeedsTheParentAndAFreeName) {
    SdSession s(GetParam());
    s.write("dir/existing", "keep me");
    ASSERT_EQ(fsFsCreateFile(&s.fs, CardPath("/dir/empty"), 0, 0), 0u);
    // A size given at creation is the file's length at once: ten zero bytes can be read back with
    // no write before.
    ASSERT_EQ(fsFsCreateFile(&s.fs, CardPath("/dir/sized"), 10, 0), 0u);
    EXPECT_EQ(s.read("/dir/empty"), "");
    EXPECT_EQ(s.read("/dir/sized"), std::string(10, '\0'));

    const std::string before = s.snapshot();
    EXPECT_EQ(desc(fsFsCreateFile(&s.fs, CardPath("/dir/existing"), 0, 0)), u32(FsError_PathAlreadyExists));
    // Files and directories share one set of names, so a directory blocks a file of the same name.
    EXPECT_EQ(desc(fsFsCreateFile(&s.fs, CardPath("/dir"), 0, 0)), u32(FsError_PathAlreadyExists));
    EXPECT_EQ(desc(fsFsCreateFile(&s.fs, CardPath("/nodir/file"), 0, 0)), u32(FsError_PathNotFound));
    EXPECT_EQ(desc(fsFsCreateFile(&s.fs, CardPath("/dir/existing/file"), 0, 0)), u32(FsError_PathNotFound));
    // The name is free and the parent exists, which leaves the negative size as the only ground
    // for refusal.
    EXPECT_EQ(desc(fsFsCreateFile(&s.fs, CardPath("/dir/negative"), -1, 0)), u32(FsError_InvalidSize));
    EXPECT_EQ(s.snapshot(), before);
}

TEST_P(FsFiles, DeleteRemovesOnlyFiles) {
    SdSession s(GetParam());
    s.write("dir/file", "x");
    // As with deleting a directory, the wrong kind reads as not found, and the check of /dir below
    // shows that it stayed.
    EXPECT_EQ(desc(fsFsDeleteFile(&s.fs, CardPath("/dir"))), u32(FsError_PathNotFound));
    EXPECT_EQ(desc(fsFsDeleteFile(&s.fs, CardPath("/dir/missing"))), u32(FsError_PathNotFound));
    EXPECT_EQ(s.kind("/dir"), Kind::Directory);
    ASSERT_EQ(fsFsDeleteFile(&s.fs, CardPath("/dir/file")), 0u);
    EXPECT_EQ(s.kind("/dir/file"), Kind::Missing);
    EXPECT_EQ(desc(fsFsDeleteFile(&s.fs, CardPath("/dir/file"))), u32(FsError_PathNotFound));
}

TEST_P(FsFiles, EntryTypeTellsFilesFromDirectories) {
    SdSession s(GetParam());
    s.write("dir/file", "x");
    FsDirEntryType t;
    ASSERT_EQ(fsFsGetEntryType(&s.fs, CardPath("/dir"), &t), 0u);
    EXPECT_EQ(t, FsDirEntryType_Dir);
    ASSERT_EQ(fsFsGetEntryType(&s.fs, CardPath("/dir/file"), &t), 0u);
    EXPECT_EQ(t, FsDirEntryType_File);
    // The call before left File in t, so Dir here can only come from this call having written it.
    ASSERT_EQ(fsFsGetEntryType(&s.fs, CardPath("/"), &t), 0u);
    EXPECT_EQ(t, FsDirEntryType_Dir);
    EXPECT_EQ(desc(fsFsGetEntryType(&s.fs, CardPath("/dir/missing"), &t)), u32(FsError_PathNotFound));
    // Going on below a file is a path not found, the same as a missing name.
    EXPECT_EQ(desc(fsFsGetEntryType(&s.fs, CardPath("/dir/file/below"), &t)), u32(FsError_PathNotFound));
}

TEST_P(FsFiles, OpenForReadingSucceedsExactlyForAReadableFile) {
    SdSession s(GetParam());
    s.write("dir/file", "x");
    struct Case {
        const char* path;
        bool opens;
    };
    std::vector<Case> cases = {{"/dir/file", true}, {"/dir", false}, {"/dir/missing", false}, {"/nodir/file", false}};
    // A fifo is a file of the host, made straight in the directory that backs the card, so only
    // that backing has this case. On POSIX a plain open of a fifo for reading waits for a writer,
    // so the refusal must also come without waiting.
    if (GetParam() == CardBacking::Host) {
        ASSERT_EQ(mkfifo((s.card() / "fifo").c_str(), 0600), 0);
        cases.push_back({"/fifo", false});
    }
    for (const Case& c : cases) {
        FsFile f;
        const Result rc = fsFsOpenFile(&s.fs, CardPath(c.path), FsOpenMode_Read, &f);
        EXPECT_EQ(rc == 0, c.opens) << c.path;
        if (rc == 0) {
            fsFileClose(&f);
        } else {
            // f is not initialized before the call, so a failed open must itself write the invalid
            // handle into it. A caller that closes or uses it afterwards then holds no stray
            // session number.
            EXPECT_EQ(f.s.session, INVALID_HANDLE) << c.path;
        }
    }
    // Root reads files whatever their permission bits say, so the refusal can be seen only when
    // the tests run as another user.
    if (GetParam() == CardBacking::Host && geteuid() != 0) {
        stdfs::permissions(s.card() / "dir/file", stdfs::perms::none);
        FsFile f;
        EXPECT_EQ(desc(fsFsOpenFile(&s.fs, CardPath("/dir/file"), FsOpenMode_Read, &f)), u32(FsError_PermissionDenied));
    }
}

TEST_P(FsFiles, ReadGivesTheBytesAtAnOffset) {
    SdSession s(GetParam());
    s.write("f", "0123456789");
    FsFile f;
    ASSERT_EQ(fsFsOpenFile(&s.fs, CardPath("/f"), FsOpenMode_Read, &f), 0u);
    s64 size = 0;
    ASSERT_EQ(fsFileGetSize(&f, &size), 0u);
    EXPECT_EQ(size, 10);

    struct Case {
        s64 offset;
        u64 length;
        std::string expected;
    };
    // Reads are cut short at the end of the file: 10 bytes asked at offset 8 of 10 give the two
    // bytes "89". Offset 10, exactly the end, is still valid and gives nothing; only offset 11,
    // tried further down, is out of range.
    for (const Case& c : {Case{0, 10, "0123456789"}, Case{3, 4, "3456"}, Case{8, 10, "89"}, Case{10, 5, ""}}) {
        std::string buf(c.length, '?');
        // Starts at a value no case expects, so that a call which succeeds without setting the
        // count is noticed, above all in the case that reads 0 bytes.
        u64 read = 99;
        ASSERT_EQ(fsFileRead(&f, c.offset, buf.data(), c.length, FsReadOption_None, &read), 0u) << c.offset;
        EXPECT_EQ(buf.substr(0, read), c.expected) << c.offset;
    }
    char byte;
    u64 read = 0;
    EXPECT_EQ(desc(fsFileRead(&f, 11, &byte, 1, 0, &read)), u32(FsError_OutOfRange));
    EXPECT_EQ(desc(fsFileRead(&f, -1, &byte, 1, 0, &read)), u32(FsError_InvalidOffset));
    EXPECT_EQ(desc(fsFileRead(&f, 0, &byte, 1, 0, nullptr)), u32(FsError_NullptrArgument));
    // The handle was opened for reading alone, and the open mode holds for as long as the handle
    // does.
    EXPECT_EQ(desc(fsFileWrite(&f, 0, "x", 1, 0)), u32(FsError_InvalidOpenMode));
    fsFileClose(&f);
}

// Not parameterized, since it rewrites the file through the host path that write returns. The
// handle is opened while the file holds 3 bytes, and must report the 10 bytes written later:
// neither size nor contents may be remembered from the time of opening.
TEST(FsFilesOnHost, AnOpenFileSeesChangesMadeUnderIt) {
    SdSession s;
    const stdfs::path host = s.write("f", "old");
    FsFile f;
    ASSERT_EQ(fsFsOpenFile(&s.fs, CardPath("/f"), FsOpenMode_Read, &f), 0u);
    {
        // The inner scope closes the stream, which flushes it; without that the new bytes could
        // still be in its buffer when the size is asked.
        std::ofstream out(host, std::ios::binary | std::ios::trunc);
        out << "longer now";
    }
    s64 size = 0;
    ASSERT_EQ(fsFileGetSize(&f, &size), 0u);
    EXPECT_EQ(size, 10);
    std::string buf(10, '\0');
    u64 read = 0;
    ASSERT_EQ(fsFileRead(&f, 0, buf.data(), buf.size(), 0, &read), 0u);
    EXPECT_EQ(buf, "longer now");
    fsFileClose(&f);
}

TEST_P(FsFiles, WriteNeedsWriteModeAndAppendToGrow) {
    SdSession s(GetParam());
    s.write("f", "abcd");
    FsFile f;
    // Three modes are refused at opening: none at all, Append without Read or Write, and a bit
    // that is not one of the modes used here.
    EXPECT_EQ(desc(fsFsOpenFile(&s.fs, CardPath("/f"), 0, &f)), u32(FsError_InvalidOpenMode));
    EXPECT_EQ(desc(fsFsOpenFile(&s.fs, CardPath("/f"), FsOpenMode_Append, &f)), u32(FsError_InvalidOpenMode));
    EXPECT_EQ(desc(fsFsOpenFile(&s.fs, CardPath("/f"), 1u << 5, &f)), u32(FsError_InvalidOpenMode));

    ASSERT_EQ(fsFsOpenFile(&s.fs, CardPath("/f"), FsOpenMode_Write, &f), 0u);
    ASSERT_EQ(fsFileWrite(&f, 1, "XY", 2, FsWriteOption_None), 0u);
    // Two bytes at offset 3 would end at 5 in a file of 4. Without Append the whole write is
    // refused, not cut to fit: the contents read back below are "aXYd", with the d still there
    // instead of a Z.
    EXPECT_EQ(fsFileWrite(&f, 3, "Z!", 2, FsWriteOption_None), nxhost::SdCard::ExtensionNotAllowed);
    u64 read = 0;
    char c;
    EXPECT_EQ(desc(fsFileRead(&f, 0, &c, 1, 0, &read)), u32(FsError_InvalidOpenMode));
    fsFileClose(&f);
    EXPECT_EQ(s.read("/f"), "aXYd");

    ASSERT_EQ(fsFsOpenFile(&s.fs, CardPath("/f"), FsOpenMode_Read | FsOpenMode_Write | FsOpenMode_Append, &f), 0u);
    // With Append the same file may grow: 3 bytes at offset 4, its end, make it 7 long.
    ASSERT_EQ(fsFileWrite(&f, 4, "efg", 3, FsWriteOption_Flush), 0u);
    EXPECT_EQ(desc(fsFileWrite(&f, -2, "x", 1, 0)), u32(FsError_InvalidOffset));
    // Writing nothing past the end grows nothing.
    EXPECT_EQ(fsFileWrite(&f, 100, "", 0, FsWriteOption_None), 0u);
    fsFileClose(&f);
    EXPECT_EQ(s.read("/f"), "aXYdefg");
}

TEST_P(FsFiles, ALargeFileHoldsWhatWasWrittenWhereItWasWritten) {
    // Pieces of odd sizes at odd offsets, across 64 KiB boundaries and past the end with a gap,
    // read back in pieces that straddle them: as a string of the same writes holds them.
    SdSession s(GetParam());
    // More than one piece of 64 KiB (65,536 bytes) and no multiple of it, so the file begins with
    // a part-filled last piece.
    constexpr s64 Created = 100000;
    ASSERT_EQ(fsFsCreateFile(&s.fs, CardPath("/big"), Created, 0), 0u);
    std::string expected(Created, '\0');
    FsFile f;
    ASSERT_EQ(fsFsOpenFile(&s.fs, CardPath("/big"), FsOpenMode_Read | FsOpenMode_Write | FsOpenMode_Append, &f), 0u);
    struct Write {
        size_t offset;
        size_t length;
        char byte;
    };
    // The 20 bytes at 65,530 cross the first boundary at 65,536. The 40,000 at 99,990 overlap the
    // old end at 100,000 and reach 139,990, past the second boundary at 131,072. The next write
    // starts at 200,000 and leaves a gap that must read as zeros. The two bytes at 131,071 lie on
    // either side of the second boundary, and the last write replaces the final byte of 270,000.
    for (const Write& w : {Write{0, 70000, 'a'}, Write{65530, 20, 'b'}, Write{99990, 40000, 'c'},
                           Write{200000, 70000, 'd'}, Write{131071, 2, 'e'}, Write{269999, 1, 'f'}}) {
        const std::string bytes(w.length, w.byte);
        ASSERT_EQ(fsFileWrite(&f, s64(w.offset), bytes.data(), bytes.size(), FsWriteOption_None), 0u) << w.offset;
        // Does to the string what the write does to the file: it grows only if the write ends past
        // its end, and a gap is filled with zeros.
        if (expected.size() < w.offset + w.length) expected.resize(w.offset + w.length, '\0');
        expected.replace(w.offset, w.length, bytes);
    }
    s64 size = 0;
    ASSERT_EQ(fsFileGetSize(&f, &size), 0u);
    ASSERT_EQ(size_t(size), expected.size());
    std::string read;
    // n starts at 1 only to enter the loop, which ends on a read that gives 0 bytes. For 270,000
    // bytes that is eight full pieces of 30,001, one of 29,992, and an empty read at the very end.
    for (u64 n = 1; n > 0;) {
        std::string piece(30001, '?');
        ASSERT_EQ(fsFileRead(&f, s64(read.size()), piece.data(), piece.size(), FsReadOption_None, &n), 0u);
        read.append(piece, 0, n);
    }
    fsFileClose(&f);
    ASSERT_EQ(read.size(), expected.size());
    // Finds the offset of the first difference, where comparing the strings directly would print
    // both in full. This form of mismatch does not check the length of the second range, so the
    // sizes have to be asserted equal first.
    const auto [at, _] = std::mismatch(read.begin(), read.end(), expected.begin());
    EXPECT_EQ(at - read.begin(), read.end() - read.begin()) << "the first byte that differs";
}

TEST_P(FsFiles, OpenEntriesCannotBeDeleted) {
    SdSession s(GetParam());
    s.write("d/f", "x");
    FsFile f;
    ASSERT_EQ(fsFsOpenFile(&s.fs, CardPath("/d/f"), FsOpenMode_Read, &f), 0u);
    // Asked in the other case, so the lock must belong to the file itself and not to the spelling
    // it was opened with.
    EXPECT_EQ(desc(fsFsDeleteFile(&s.fs, CardPath("/D/F"))), u32(FsError_TargetLocked));
    fsFileClose(&f);
    ASSERT_EQ(fsFsDeleteFile(&s.fs, CardPath("/d/f")), 0u);

    FsDir d;
    ASSERT_EQ(fsFsOpenDirectory(&s.fs, CardPath("/d"), FsDirOpenMode_ReadFiles, &d), 0u);
    // The directory's only file was deleted above, so the open listing is what stands in the way,
    // not DirectoryNotEmpty.
    EXPECT_EQ(desc(fsFsDeleteDirectory(&s.fs, CardPath("/d"))), u32(FsError_TargetLocked));
    fsDirClose(&d);
    EXPECT_EQ(fsFsDeleteDirectory(&s.fs, CardPath("/d")), 0u);
}

// Whoever sees the same count twice has seen the same card: every change counts, nothing else does.
TEST_P(FsFiles, TheCardCountsTheChangesItTakes) {
    SdSession s(GetParam());
    s.write("full/f", "abcd");
    nxhost::SdCard& sd = nxhost::Console::get().sd();
    // Opens for writing without Append, so a write past the end is refused. The file is closed
    // whether or not the write went through, because a later case deletes it and an open file
    // cannot be deleted.
    auto written = [&](const char* path, s64 offset, const char* bytes) {
        FsFile f;
        if (Result rc = fsFsOpenFile(&s.fs, CardPath(path), FsOpenMode_Write, &f)) return rc;
        const Result rc = fsFileWrite(&f, offset, bytes, std::strlen(bytes), FsWriteOption_None);
        fsFileClose(&f);
        return rc;
    };
    struct Case {
        const char* what;
        std::function<Result()> op;
        bool succeeds;
        bool counted;
    };
    // The cases build on each other and must stay in this order: /d and /d/g are made, used and
    // deleted again. /d/g is 4 bytes long, so "xy" at offset 1 fits while at offset 3 it would end
    // at 5. The listing expects two directories, /full and /d.
    const Case cases[] = {
        {"a directory made", [&] { return fsFsCreateDirectory(&s.fs, CardPath("/d")); }, true, true},
        {"one that is there", [&] { return fsFsCreateDirectory(&s.fs, CardPath("/d")); }, false, false},
        {"a file made", [&] { return fsFsCreateFile(&s.fs, CardPath("/d/g"), 4, 0); }, true, true},
        {"one that is there", [&] { return fsFsCreateFile(&s.fs, CardPath("/d/g"), 4, 0); }, false, false},
        {"a file written", [&] { return written("/d/g", 1, "xy"); }, true, true},
        {"a write past its end", [&] { return written("/d/g", 3, "xy"); }, false, false},
        {"a file read", [&] { return readCardFile(&s.fs, "/full/f") ? Result(0) : Result(1); }, true, false},
        {"a listing read",
         [&] { return testsupport::listCard(&s.fs, "/", FsDirOpenMode_ReadDirs).size() == 2 ? Result(0) : Result(1); },
         true, false},
        {"an entry's kind",
         [&] {
             FsDirEntryType type;
             return fsFsGetEntryType(&s.fs, CardPath("/d/g"), &type);
         },
         true, false},
        {"a full directory deleted", [&] { return fsFsDeleteDirectory(&s.fs, CardPath("/full")); }, false, false},
        {"a file deleted", [&] { return fsFsDeleteFile(&s.fs, CardPath("/d/g")); }, true, true},
        {"one that is not there", [&] { return fsFsDeleteFile(&s.fs, CardPath("/d/g")); }, false, false},
        {"a directory deleted", [&] { return fsFsDeleteDirectory(&s.fs, CardPath("/d")); }, true, true},
    };
    for (const Case& c : cases) {
        // Read anew for each case, so that one wrong count does not carry over into the cases
        // after it.
        const u64 before = sd.changes();
        const Result rc = c.op();
        EXPECT_EQ(R_SUCCEEDED(rc), c.succeeds) << c.what << ": 0x" << std::hex << rc;
        EXPECT_EQ(sd.changes() - before, c.counted ? 1u : 0u) << c.what;
    }
    if (GetParam() == CardBacking::Memory) {
        // Kept contents put back are a change; a refused restore is none.
        ASSERT_TRUE(sd.keepContents());
        // Taken after the contents are kept, so the test leaves open whether keeping them counts.
        const u64 kept = sd.changes();
        FsFile f;
        ASSERT_EQ(fsFsOpenFile(&s.fs, CardPath("/full/f"), FsOpenMode_Read, &f), 0u);
        // The open file is what makes the card refuse: the same call succeeds once the file is
        // closed.
        EXPECT_FALSE(sd.restoreContents());
        fsFileClose(&f);
        EXPECT_EQ(sd.changes(), kept);
        EXPECT_TRUE(sd.restoreContents());
        // Nothing was changed since the contents were kept, yet the restore counts, and exactly
        // once.
        EXPECT_EQ(sd.changes(), kept + 1);
    }
}

/** One call of every handle operation, on the file and listing given. */
struct HandleOp {
    const char* name;
    // Takes all three handles, so that a test can run the whole table in one loop; an operation
    // uses the one it needs and ignores the others.
    std::function<Result(FsFileSystem*, FsFile*, FsDir*)> call;
};

// Built on the first call and shared from then on. The paths /f and /empty have to be on the card
// beforehand, so that the handle or the service is the reason for a refusal and not a missing
// path. The entries that open something do not close it: the table is meant for calls that are
// expected to fail.
const std::vector<HandleOp>& handleOps() {
    static const std::vector<HandleOp> ops = {
        {"FsCreateFile", [](FsFileSystem* fs, FsFile*, FsDir*) { return fsFsCreateFile(fs, CardPath("/new"), 0, 0); }},
        {"FsCreateDirectory", [](FsFileSystem* fs, FsFile*, FsDir*) { return fsFsCreateDirectory(fs, CardPath("/newdir")); }},
        {"FsDeleteFile", [](FsFileSystem* fs, FsFile*, FsDir*) { return fsFsDeleteFile(fs, CardPath("/f")); }},
        {"FsDeleteDirectory", [](FsFileSystem* fs, FsFile*, FsDir*) { return fsFsDeleteDirectory(fs, CardPath("/empty")); }},
        {"FsGetEntryType",
         [](FsFileSystem* fs, FsFile*, FsDir*) {
             FsDirEntryType t;
             return fsFsGetEntryType(fs, CardPath("/f"), &t);
         }},
        {"FsOpenFile",
         [](FsFileSystem* fs, FsFile*, FsDir*) {
             FsFile f;
             return fsFsOpenFile(fs, CardPath("/f"), FsOpenMode_Read, &f);
         }},
        {"FsOpenDirectory",
         [](FsFileSystem* fs, FsFile*, FsDir*) {
             FsDir d;
             return fsFsOpenDirectory(fs, CardPath("/"), FsDirOpenMode_ReadDirs, &d);
         }},
        {"FileRead",
         [](FsFileSystem*, FsFile* f, FsDir*) {
             char buf[4];
             u64 read = 0;
             return fsFileRead(f, 0, buf, sizeof buf, 0, &read);
         }},
        {"FileWrite", [](FsFileSystem*, FsFile* f, FsDir*) { return fsFileWrite(f, 0, "x", 1, 0); }},
        {"FileGetSize",
         [](FsFileSystem*, FsFile* f, FsDir*) {
             s64 size = 0;
             return fsFileGetSize(f, &size);
         }},
        {"DirRead",
         [](FsFileSystem*, FsFile*, FsDir* d) {
             FsDirectoryEntry e;
             s64 count = 0;
             return fsDirRead(d, &count, 1, &e);
         }},
    };
    return ops;
}

TEST_P(FsHandles, UnknownAndClosedHandlesAreRefused) {
    SdSession s(GetParam());
    s.write("f", "data");
    s.mkdir("empty");
    FsFileSystem fs;
    FsFile file;
    FsDir dir;
    ASSERT_EQ(fsOpenSdCardFileSystem(&fs), 0u);
    ASSERT_EQ(fsFsOpenFile(&fs, CardPath("/f"), FsOpenMode_Read | FsOpenMode_Write, &file), 0u);
    ASSERT_EQ(fsFsOpenDirectory(&fs, CardPath("/"), FsDirOpenMode_ReadDirs, &dir), 0u);
    // Closing writes the invalid handle into the struct it is given, as checked below for the file
    // system. The copies keep the old session numbers, which are what has to be refused.
    const FsFileSystem staleFs = fs;
    const FsFile staleFile = file;
    const FsDir staleDir = dir;
    fsFsClose(&fs);
    fsFileClose(&file);
    fsDirClose(&dir);
    EXPECT_EQ(fs.s.session, INVALID_HANDLE);

    FsFileSystem unknownFs{};
    unknownFs.s.session = 0x7777;
    FsFile unknownFile{};
    unknownFile.s.session = 0x7777;
    FsDir unknownDir{};
    unknownDir.s.session = 0x7777;
    struct Set {
        const char* what;
        FsFileSystem fs;
        FsFile file;
        FsDir dir;
    };
    // Taken by value, since the elements of the list are const and the operations want pointers
    // they may write through.
    for (Set set : {Set{"closed", staleFs, staleFile, staleDir}, Set{"unknown", unknownFs, unknownFile, unknownDir},
                    Set{"zeroed", FsFileSystem{}, FsFile{}, FsDir{}}}) {
        for (const HandleOp& op : handleOps()) {
            // Compares the whole Result, so the error must come from the fs module as well as
            // carry the right description.
            EXPECT_EQ(op.call(&set.fs, &set.file, &set.dir), MAKERESULT(Module_Fs, FsError_InvalidHandle))
                << set.what << " " << op.name;
        }
    }
    for (const HandleOp& op : handleOps()) {
        // For null only failure is asked, with no particular code.
        EXPECT_NE(op.call(nullptr, nullptr, nullptr), 0u) << "null " << op.name;
    }

    // A listing's handle is no file's, nor a file system's a listing's.
    FsDir live;
    ASSERT_EQ(fsFsOpenDirectory(&s.fs, CardPath("/"), FsDirOpenMode_ReadDirs, &live), 0u);
    FsFile listingAsFile{};
    // The session number is live here, so the refusal must come from the kind of object it stands
    // for, not from its being unknown.
    listingAsFile.s = live.s;
    s64 size = 0;
    EXPECT_EQ(desc(fsFileGetSize(&listingAsFile, &size)), u32(FsError_InvalidHandle));
    FsDir fsAsListing{};
    fsAsListing.s = s.fs.s;
    FsDirectoryEntry e;
    s64 count = 0;
    EXPECT_EQ(desc(fsDirRead(&fsAsListing, &count, 1, &e)), u32(FsError_InvalidHandle));
    fsDirClose(&live);

    // Closing what is not open does nothing, and the card is as it was.
    fsFsClose(&unknownFs);
    fsFileClose(&unknownFile);
    fsDirClose(&unknownDir);
    fsFsClose(nullptr);
    fsFileClose(nullptr);
    fsDirClose(nullptr);
    // Had any refused call gone through, it would show here: the table writes an x over the first
    // byte of /f, deletes /f and /empty, and creates /new.
    EXPECT_EQ(readCardFile(&s.fs, "/f"), "data");
    EXPECT_EQ(s.kind("/empty"), Kind::Directory);
    EXPECT_EQ(s.kind("/new"), Kind::Missing);
    EXPECT_EQ(nxhost::Console::get().sd().openHandles(), 1u);  // the session's own file system
}

TEST_P(FsHandles, FileSystemsAndFilesAreIndependentSessions) {
    SdSession s(GetParam());
    s.write("f", "data");
    FsFileSystem second;
    ASSERT_EQ(fsOpenSdCardFileSystem(&second), 0u);
    EXPECT_NE(second.s.session, s.fs.s.session);
    FsFile f;
    ASSERT_EQ(fsFsOpenFile(&second, CardPath("/f"), FsOpenMode_Read, &f), 0u);
    // Closed while f, which was opened through it, is still in use: a file's session must not
    // depend on that of its file system.
    fsFsClose(&second);

    // The first file system and the file outlive the second file system.
    EXPECT_EQ(readCardFile(&s.fs, "/f"), "data");
    s64 size = 0;
    EXPECT_EQ(fsFileGetSize(&f, &size), 0u);
    EXPECT_EQ(size, 4);
    fsFileClose(&f);
}

TEST_P(FsService, EveryOperationNeedsTheServiceOpen) {
    SdSession s(GetParam());
    s.write("f", "data");
    s.mkdir("empty");
    FsFile file;
    FsDir dir;
    // Opened for reading and writing, so that the mode gives neither FileRead nor FileWrite a
    // ground of its own to fail.
    ASSERT_EQ(fsFsOpenFile(&s.fs, CardPath("/f"), FsOpenMode_Read | FsOpenMode_Write, &file), 0u);
    ASSERT_EQ(fsFsOpenDirectory(&s.fs, CardPath("/"), FsDirOpenMode_ReadDirs, &dir), 0u);
    // The service goes while the file, the listing and the session's file system are still open.
    // Their handles are good, so the loop below shows that the closed service is reported whatever
    // handle is passed.
    fsExit();

    const Result notInitialized = PLATFORM_RESULT(NotInitialized);
    FsFileSystem other;
    EXPECT_EQ(fsOpenSdCardFileSystem(&other), notInitialized);
    for (const HandleOp& op : handleOps()) EXPECT_EQ(op.call(&s.fs, &file, &dir), notInitialized) << op.name;

    // Outside a service-manager session the service cannot be opened again.
    EXPECT_EQ(fsInitialize(), notInitialized);
    smInitialize();
    ASSERT_EQ(fsInitialize(), 0u);
    // The service-manager session is needed only while the service is being opened: the read below
    // works after it has ended, and through the file system that was opened before fsExit.
    smExit();
    EXPECT_EQ(readCardFile(&s.fs, "/f"), "data");
    // The closes come after the service is open again, not while it is closed.
    fsFileClose(&file);
    fsDirClose(&dir);
}

}  // namespace
