// Injected failures of fs operations, and what the trace records of them.
#include <gtest/gtest.h>
#include <switch.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "nxhost/console.hpp"
#include "nxhost/faults.hpp"
#include "nxhost/sdcard.hpp"
#include "nxhost/trace.hpp"
#include "sd_session.hpp"

namespace {

using nxhost::ConsoleConfig;
using nxhost::FaultRule;
using testsupport::CardPath;
using testsupport::SdSession;

ConsoleConfig withFault(FaultRule rule) {
    ConsoleConfig c;
    c.dirOrder = nxhost::DirOrder::Name;
    c.faults.push_back(std::move(rule));
    return c;
}

TEST(FsFaults, TheThirdReadOfAListingFailsAndConsumesNoEntry) {
    SdSession s(withFault({"fsDirRead", "/atmosphere/contents", 3}));
    for (const char* n : {"a", "b", "c", "d"}) s.mkdir(std::string("atmosphere/contents/") + n);
    s.mkdir("other/x");

    FsDir dir;
    ASSERT_EQ(fsFsOpenDirectory(&s.fs, CardPath("/atmosphere/contents"), FsDirOpenMode_ReadDirs, &dir), 0u);
    std::vector<std::string> got;
    // Six reads of one entry cover four names, one failure and the end: i = 0 and 1 give a and b,
    // i = 2 is the third matching read and fails, i = 3 and 4 give c and d, and i = 5 succeeds
    // with a count of 0. A failure that consumed an entry would lose c.
    for (int i = 0; i < 6; i++) {
        FsDirectoryEntry e;
        s64 count = 0;
        const Result rc = fsDirRead(&dir, &count, 1, &e);
        if (i == 2) {
            EXPECT_EQ(rc, nxhost::InjectedFailure);
            continue;
        }
        ASSERT_EQ(rc, 0u) << i;
        if (count == 1) got.push_back(e.name);
    }
    fsDirClose(&dir);
    EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c", "d"}));
    // Listings of other paths are not counted.
    EXPECT_EQ(testsupport::listCard(&s.fs, "/other", FsDirOpenMode_ReadDirs), std::vector<std::string>{"x/"});
}

TEST(FsFaults, PathPatternsPickTheCallsAndHandleOpsMatchTheirOpenPath) {
    struct Case {
        FaultRule rule;
        std::vector<bool> flagOpens;  // opening three flags in turn
    };
    const Result custom = MAKERESULT(Module_Fs, FsError_OutOfResource);
    // Occurrences count matching calls: 2 alone fails just the second flag, and with the true
    // after it the third fails as well. An empty pattern matches whatever the path, and a rule for
    // fsFsCreateFile leaves the opens alone.
    const Case cases[] = {
        {{"fsFsOpenFile", "*/boot2.flag"}, {false, false, false}},
        {{"fsFsOpenFile", "/m/B/*"}, {true, false, true}},
        {{"fsFsOpenFile", "*/boot2.flag", 2}, {true, false, true}},
        {{"fsFsOpenFile", "*/boot2.flag", 2, true, custom}, {true, false, false}},
        {{"fsFsOpenFile", "", 1}, {false, true, true}},
        {{"fsFsCreateFile", ""}, {true, true, true}},
    };
    for (const Case& c : cases) {
        SdSession s(withFault(c.rule));
        std::vector<bool> opens;
        for (const char* p : {"/m/A/boot2.flag", "/m/B/boot2.flag", "/m/C/boot2.flag"}) {
            // p + 1 drops the leading slash, as in the other paths given to the session's helpers.
            // Making the flag must not count as an open, or the rule for occurrence 1 would be
            // used up before the first open below.
            s.write(p + 1);
            FsFile f;
            const Result rc = fsFsOpenFile(&s.fs, CardPath(p), FsOpenMode_Read, &f);
            if (rc != 0) {
                // Compared with the rule's own result, so the case with a custom result shows that
                // it reaches the caller.
                EXPECT_EQ(rc, c.rule.result) << p;
            }
            opens.push_back(rc == 0);
            fsFileClose(&f);
        }
        EXPECT_EQ(opens, c.flagOpens) << c.rule.op << ":" << c.rule.pathPattern << "@" << c.rule.occurrence;
    }

    // A read fails by the path its file was opened with.
    SdSession s(withFault({"fsFileRead", "/config/*"}));
    s.write("config/orvo/config.ini", "[orvo]");
    s.write("other.ini", "x");
    // The open succeeds, since the rule names fsFileRead; the failure comes at the read, and the
    // helper reports it as no content.
    EXPECT_EQ(testsupport::readCardFile(&s.fs, "/config/orvo/config.ini"), std::nullopt);
    EXPECT_EQ(testsupport::readCardFile(&s.fs, "/other.ini"), "x");
}

TEST(FsFaults, AnInjectedFailureChangesNothing) {
    SdSession s(withFault({"fsFsCreateDirectory", ""}));
    s.mkdir("m");
    // The parent /m exists and the name is free, so nothing but the rule can refuse this call.
    EXPECT_EQ(fsFsCreateDirectory(&s.fs, CardPath("/m/flags")), nxhost::InjectedFailure);
    EXPECT_FALSE(std::filesystem::exists(s.card() / "m/flags"));

    // Rules added while the console runs count from then on.
    nxhost::Console::get().faults().add({"fsOpenSdCardFileSystem", "", 1});
    FsFileSystem fs;
    // A non-zero mark shows that the failed open overwrites the handle with INVALID_HANDLE.
    fs.s.session = 0x55;
    EXPECT_EQ(fsOpenSdCardFileSystem(&fs), nxhost::InjectedFailure);
    EXPECT_EQ(fs.s.session, INVALID_HANDLE);
    // The one handle is the session's own file system; the injected failure opened none.
    EXPECT_EQ(nxhost::Console::get().sd().openHandles(), 1u);
    // Occurrence 1 was spent by the open above, so the rule lets this one through.
    ASSERT_EQ(fsOpenSdCardFileSystem(&fs), 0u);
    fsFsClose(&fs);
}

TEST(FsFaults, AShortReadSucceedsWithFewerBytes) {
    struct Case {
        const char* rule;
        std::vector<u64> got;  // the bytes each of three reads of 10 delivers
    };
    // Plain short takes one byte off a read of 10, giving 9. With a number, the read delivers at
    // most that many, so 3 gives 3 while 4000 still gives 10. The path and @ parts choose reads as
    // they do for failures: @2+ with short:1 gives 10, 1, 1.
    const Case cases[] = {
        {"fsFileRead=short", {9, 9, 9}},
        {"fsFileRead=short:3", {3, 3, 3}},
        {"fsFileRead=short:0", {0, 0, 0}},
        {"fsFileRead=short:10", {10, 10, 10}},
        {"fsFileRead=short:4000", {10, 10, 10}},
        {"fsFileRead@2=short", {10, 9, 10}},
        {"fsFileRead:/config/*@2+=short:1", {10, 1, 1}},
        {"fsFileRead:/other/*=short", {10, 10, 10}},
    };
    for (const Case& c : cases) {
        std::string why;
        const std::optional<FaultRule> rule = nxhost::parseFaultRule(c.rule, &why);
        ASSERT_TRUE(rule) << c.rule << ": " << why;
        SdSession s(withFault(*rule));
        s.write("config/orvo/config.ini", "0123456789");
        FsFile f;
        ASSERT_EQ(fsFsOpenFile(&s.fs, CardPath("/config/orvo/config.ini"), FsOpenMode_Read, &f), 0u);
        std::vector<u64> got;
        // The offset stays 0, so ten bytes are there for each read and a shortfall can come from
        // the rule alone.
        for (int i = 0; i < 3; i++) {
            std::string buf(10, '#');
            u64 read = 99;
            EXPECT_EQ(fsFileRead(&f, 0, buf.data(), buf.size(), FsReadOption_None, &read), 0u) << c.rule;
            got.push_back(read);
            // What was not delivered is left as it was.
            EXPECT_EQ(buf, std::string("0123456789").substr(0, read) + std::string(10 - read, '#')) << c.rule;
        }
        fsFileClose(&f);
        EXPECT_EQ(got, c.got) << c.rule;
    }

    // The trace shows what was asked and what came.
    SdSession s(withFault(*nxhost::parseFaultRule("fsFileRead=short", nullptr)));
    s.write("x.ini", "abc");
    nxhost::Trace& trace = nxhost::Console::get().trace();
    trace.setCapture(true);
    // The helper returns nothing when it gets 2 of the 3 bytes it asked for, though the read
    // itself reports success.
    EXPECT_EQ(testsupport::readCardFile(&s.fs, "/x.ini"), std::nullopt);
    trace.setCapture(false);
    bool seen = false;
    for (const nxhost::TraceRecord& r : trace.records()) {
        if (r.op != "fsFileRead") continue;
        seen = true;
        EXPECT_NE(r.args.find("size=3, option=0x0 -> read=2"), std::string::npos) << r.args;
        EXPECT_EQ(r.result, 0u);
    }
    // Without this the loop would pass on a trace that holds no read.
    EXPECT_TRUE(seen);
}

TEST(FsFaults, ShortReadRules) {
    struct Case {
        const char* text;
        const char* error;  // null: parses
        bool shortRead;
        u64 bytes;
    };
    // On fsFileRead, a value that starts with short but is malformed gets the short-read message,
    // while another word gets the one about a 32-bit number. A plain result rule leaves
    // shortReadBytes at OneByteShort. The largest 64-bit value is refused as a count.
    const Case cases[] = {
        {"fsFileRead=short", nullptr, true, nxhost::OneByteShort},
        {"fsFileRead:*/toolbox.json@3+=short:12", nullptr, true, 12},
        {"fsFileRead=0x20F", nullptr, false, nxhost::OneByteShort},
        {"fsFileRead=short:", "'short' or 'short:N'", false, 0},
        {"fsFileRead=short:x", "'short' or 'short:N'", false, 0},
        {"fsFileRead=shorter", "'short' or 'short:N'", false, 0},
        {"fsFileRead=short:18446744073709551615", "'short' or 'short:N'", false, 0},
        {"fsFsOpenFile=short", "only fsFileRead", false, 0},
        {"fsFileRead=long", "non-zero 32-bit number", false, 0},
    };
    for (const Case& c : cases) {
        std::string why;
        const std::optional<FaultRule> rule = nxhost::parseFaultRule(c.text, &why);
        if (c.error != nullptr) {
            EXPECT_FALSE(rule) << c.text;
            EXPECT_NE(why.find(c.error), std::string::npos) << c.text << ": " << why;
            continue;
        }
        ASSERT_TRUE(rule) << c.text << ": " << why;
        EXPECT_EQ(rule->shortRead, c.shortRead) << c.text;
        EXPECT_EQ(rule->shortReadBytes, c.bytes) << c.text;
    }
}

TEST(FsTrace, RecordsEachCallWithItsArgumentsAndResult) {
    SdSession s;
    s.write("config/orvo/config.ini", "[orvo]");
    nxhost::Trace& trace = nxhost::Console::get().trace();
    trace.setCapture(true);

    // This one helper call accounts for the first four expected operations: open, size, read and
    // close.
    const std::string content = testsupport::readCardFile(&s.fs, "/config/orvo/config.ini").value_or("");
    FsFile missing;
    const Result missingRc = fsFsOpenFile(&s.fs, CardPath("/config/missing.ini"), FsOpenMode_Read, &missing);
    fsFsCreateDirectory(&s.fs, CardPath("/config"));
    trace.setCapture(false);

    EXPECT_EQ(content, "[orvo]");
    const std::vector<std::string> expectedOps = {"fsFsOpenFile",   "fsFileGetSize", "fsFileRead",
                                                  "fsFileClose",    "fsFsOpenFile",  "fsFsCreateDirectory"};
    EXPECT_EQ(trace.ops(), expectedOps);
    const std::vector<nxhost::TraceRecord> r = trace.records();
    // The indexing below needs six records, so a different number has to stop the test here.
    ASSERT_EQ(r.size(), expectedOps.size());

    char fsArg[32];
    std::snprintf(fsArg, sizeof fsArg, "fs=0x%X", s.fs.s.session);
    const std::string fs = fsArg;
    // rfind from position 0 tests for a prefix, because the number of the new file handle that
    // follows is not known here.
    EXPECT_EQ(r[0].args.rfind(fs + ", path=\"/config/orvo/config.ini\", mode=0x1 -> file=0x", 0), 0u) << r[0].args;
    EXPECT_EQ(r[0].result, 0u);
    EXPECT_NE(r[1].args.find("(\"/config/orvo/config.ini\") -> size=6"), std::string::npos) << r[1].args;
    EXPECT_NE(r[2].args.find("offset=0, size=6, option=0x0 -> read=6"), std::string::npos) << r[2].args;
    // fsFileClose returns nothing, so its record carries no result.
    EXPECT_FALSE(r[3].hasResult);
    EXPECT_EQ(r[4].args, fs + ", path=\"/config/missing.ini\", mode=0x1 -> file=0x0");
    EXPECT_EQ(r[4].result, missingRc);
    EXPECT_EQ(r[4].result, MAKERESULT(Module_Fs, FsError_PathNotFound));
    EXPECT_EQ(r[5].args, fs + ", path=\"/config\"");
    EXPECT_EQ(r[5].result, MAKERESULT(Module_Fs, FsError_PathAlreadyExists));
}

}  // namespace
