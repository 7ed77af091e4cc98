// The scan of the card for modules: which manifests make a module, with which
// program id, and how failures of the card show.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app_fixture.hpp"
#include "card_files.hpp"
#include "catalogue_scan.hpp"
#include "fs_results.hpp"
#include "nxhost/results.hpp"

namespace {

// A missing manifest is told apart by the result the simulated card answers for it.
static_assert(FsResultPathNotFound == nxhost::fsResult(FsError_PathNotFound));

using apptest::Card;
using apptest::manifest;

struct Listed {
    std::string name;
    u64 programId;
    bool needReboot;
    bool operator==(const Listed&) const = default;
};

// gtest calls this when a comparison fails; without it a mismatch would show as raw bytes. The id
// is printed in hexadecimal, as the tables write it, and std::dec sets the caller's stream back.
[[maybe_unused]] std::ostream& operator<<(std::ostream& os, const Listed& l) {
    return os << "{" << l.name << ", 0x" << std::hex << l.programId << std::dec << ", " << l.needReboot << "}";
}

// The name is read from the list item, so the tests see the text on the row. The order of
// gui.modules() is kept without sorting, which lets callers check the listing order too.
std::vector<Listed> catalogue(const GuiMain& gui) {
    std::vector<Listed> out;
    for (const SystemModule& m : gui.modules()) out.push_back({m.listItem->getText(), m.programId, m.needReboot});
    return out;
}

// Nine of the directories make a module. An odd tid string does not skip a manifest, it just gives
// an odd number; a missing key, a value of the wrong type, text that is not one JSON object and
// the excluded id do.
TEST(Catalogue, WhichManifestsMakeAModule) {
    Card card;
    // Directories sort by name: the table below is in listing order.
    struct Entry {
        const char* dir;
        std::string json;  // empty: no manifest at all
    };
    const std::string bigName(5000, 'n');
    // The tid is read as a hexadecimal C string: zz has no digit and gives 0, seventeen digits
    // saturate to 0xFFFFFFFFFFFFFFFF, and -1 wraps to the same value. Directories 15 to 17 are
    // skipped in upper and lower case, with and without 0x, so the exclusion goes by the number.
    // Directory 22 repeats the tid of 01 and is still listed: ids need not be unique.
    const std::vector<Entry> entries = {
        {"00", ""},                                                                     // no manifest
        {"01", manifest("0x0100000000000001", "Plain dynamic", false)},                 // listed
        {"02", manifest("0x0100000000000002", "Plain static", true)},                   // listed
        {"03", R"({"tid": "0x03", "name": "Reboot as number", "requires_reboot": 1})"},
        {"04", R"({"tid": "0x04", "name": "Reboot as string", "requires_reboot": "true"})"},
        {"05", "\x01"},                                                                 // not JSON
        {"06", R"({"tid": "0x06", "name": "Trailing", "requires_reboot": false} x)"},
        {"07", R"(// comment
{"tid": "0x07", "name": "Comment", "requires_reboot": false})"},
        {"08", R"([{"tid": "0x08", "name": "Array", "requires_reboot": false}])"},      // not an object
        {"09", R"("just a string")"},
        {"10", R"({"name": "No tid", "requires_reboot": false})"},
        {"11", R"({"tid": "0x11", "requires_reboot": false})"},
        {"12", R"({"tid": "0x12", "name": "No reboot key"})"},
        {"13", R"({"tid": 19, "name": "Numeric tid", "requires_reboot": false})"},
        {"14", R"({"tid": "0x14", "name": 14, "requires_reboot": false})"},
        {"15", manifest("0x420000000007E51A", "Excluded", false)},
        {"16", manifest("0x420000000007e51a", "Excluded lower", false)},
        {"17", manifest("420000000007E51A", "Excluded bare", true)},
        {"18", manifest("zz", "No hex digit", false)},                                  // id 0
        {"19", manifest("0x10000000000000000", "Seventeen digits", false)},              // all ones
        {"20", manifest("-1", "Minus one", false)},                                     // negated
        {"21", manifest("  0x00000000000000000021", "Leading space and zeros", true)},
        {"22", R"({"tid": "0x0100000000000001", "name": "Same tid", "requires_reboot": false, "version": [1, 2]})"},
        {"23", manifest("0x23", bigName, false)},                                       // a long name is a name
        {"24", R"({"tid": "0x24", "name": "Null reboot", "requires_reboot": null})"},
        {"25", R"({"tid": "0x25", "name": "Nested \u0000 and \u00e9", "requires_reboot": false, "deep": [[[[[[]]]]]]})"},
    };
    for (const Entry& e : entries) {
        if (e.json.empty()) {
            card.module(e.dir, nullptr);
        } else {
            card.module(e.dir, e.json.c_str());
        }
    }
    card.file("atmosphere/contents/plainfile.json", manifest("0x99", "Not a directory", false));  // never visited
    card.file("atmosphere/contents/26/toolbox.json");                                              // empty file
    card.boot();

    // The constructor scans the card, so whatever the scan should meet has to be on the card
    // before this line.
    GuiMain gui;
    EXPECT_TRUE(gui.scanned());
    // The last name holds a NUL and needs its explicit length of 15: 7 bytes up to the NUL, the
    // NUL, 5 bytes for the word between its two spaces, and 2 bytes for U+00E9. Without the length
    // it would end after 7 bytes.
    const std::vector<Listed> expected = {
        {"Plain dynamic", 0x0100000000000001, false},
        {"Plain static", 0x0100000000000002, true},
        {"No hex digit", 0, false},
        {"Seventeen digits", 0xFFFFFFFFFFFFFFFF, false},
        {"Minus one", 0xFFFFFFFFFFFFFFFF, false},
        {"Leading space and zeros", 0x21, true},
        {"Same tid", 0x0100000000000001, false},
        {bigName, 0x23, false},
        {std::string("Nested \0 and \xC3\xA9", 15), 0x25, false},
    };
    EXPECT_EQ(catalogue(gui), expected);
}

// Names as long as the card holds, on the card in memory (a host directory holds shorter names).
// A manifest's path has room for a name of 734 bytes; a longer one, cut to fit, must not find the
// manifest of the directory its first 734 bytes name.
TEST(Catalogue, ANameTooLongForAManifestIsNotAnotherDirectorysName) {
    Card card;
    card.config().sdInMemory = true;
    card.boot();
    FsFileSystem fs;
    ASSERT_EQ(fsOpenSdCardFileSystem(&fs), 0u);
    // The manifest's path is 21 bytes of /atmosphere/contents/, the name, and 13 bytes of
    // /toolbox.json. A name of 734 gives 768, and the closing NUL makes 769, the size of
    // FS_MAX_PATH in libnx.
    const std::string longest(734, 'm'), shorter(733, 'm');
    ASSERT_TRUE(testsupport::writeCardFile(&fs, "/atmosphere/contents/" + longest + "/toolbox.json",
                                           manifest("0x734", "Longest", false)));
    ASSERT_TRUE(testsupport::writeCardFile(&fs, "/atmosphere/contents/" + shorter + "/toolbox.json",
                                           manifest("0x733", "Shorter", false)));
    // Names of 735 and 747 bytes. The first overruns the path by one byte; with the second, 21 +
    // 747 fill the 768 bytes and leave no room for /toolbox.json. Neither directory gets a
    // manifest, so a module listed for one of them could come only from a neighbour.
    for (const std::string& tooLong : {longest + "x", longest + std::string(13, 'y')})
        ASSERT_TRUE(testsupport::makeCardDirectory(&fs, "/atmosphere/contents/" + tooLong));
    fsFsClose(&fs);

    GuiMain gui;
    EXPECT_TRUE(gui.scanned());
    // The shorter name is a prefix of the longer one and sorts before it. A cut name that found
    // its neighbour's manifest would show as a second Longest.
    EXPECT_EQ(catalogue(gui), (std::vector<Listed>{{"Shorter", 0x733, false}, {"Longest", 0x734, false}}));
}

TEST(Catalogue, KeepsTheOrderTheCardDelivers) {
    Card card;
    card.module("0100000000000AAA", manifest("0x0AAA", "Alpha", false).c_str())
        .module("0100000000000BBB", manifest("0x0BBB", "Bravo", true).c_str())
        .module("0100000000000CCC", manifest("0x0CCC", "Charlie", false).c_str());
    nxhost::Console& console = card.boot();
    // This order follows neither the directory names nor the module names, so a sort by either
    // would fail the test. It has to be set before the overlay is built, because building it runs
    // the scan.
    console.sd().setListingOrder("/atmosphere/contents", {"0100000000000CCC", "0100000000000AAA", "0100000000000BBB"});

    GuiMain gui;
    EXPECT_EQ(catalogue(gui), (std::vector<Listed>{{"Charlie", 0x0CCC, false}, {"Alpha", 0x0AAA, false},
                                                   {"Bravo", 0x0BBB, true}}));
}

TEST(Catalogue, TidNamesTheProgramNotTheDirectory) {
    Card card;
    // The directory's name is itself a valid id, 0x0100000000001234, so an id taken from the wrong
    // place would look plausible and not be 0.
    card.module("0100000000001234", manifest("0x0100000000BADA55", "Helper", false).c_str());
    card.boot();
    GuiMain gui;
    ASSERT_EQ(gui.modules().size(), 1u);
    EXPECT_EQ(gui.modules().front().programId, 0x0100000000BADA55u);
}

struct FailureCase {
    const char* name;
    std::vector<nxhost::FaultRule> faults;
    bool removeContents;
    // Stays true when the listing breaks off later; it is false when the card or its contents
    // directory does not open.
    bool scanned;
    std::vector<std::string> names;
};

class CatalogueFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(CatalogueFailures, ShowWhatWasFound) {
    const FailureCase& c = GetParam();
    Card card;
    card.module("01", manifest("0x01", "One", false).c_str())
        .module("02", manifest("0x02", "Two", false).c_str())
        .module("03", manifest("0x03", "Three", false).c_str());
    card.config().faults = c.faults;
    // Has to follow the three modules, which are written below this directory and would bring it
    // back.
    if (c.removeContents) std::filesystem::remove_all(card.root() / "atmosphere");
    card.boot();

    GuiMain gui;
    EXPECT_EQ(gui.scanned(), c.scanned);
    std::vector<std::string> names;
    for (const SystemModule& m : gui.modules()) names.push_back(m.listItem->getText());
    EXPECT_EQ(names, c.names);
}

// The last three rules break one manifest out of three while it is opened, sized or read, and the
// other two modules must still be listed. The name member becomes part of the test's name, so it
// must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Card, CatalogueFailures,
    ::testing::Values(
        FailureCase{"ListingFailsAfterTwo", {nxhost::FaultRule{"fsDirRead", "", 3}}, false, true, {"One", "Two"}},
        FailureCase{"CardDoesNotOpen", {nxhost::FaultRule{"fsOpenSdCardFileSystem"}}, false, false, {}},
        FailureCase{"ContentsDoNotOpen", {nxhost::FaultRule{"fsFsOpenDirectory"}}, false, false, {}},
        FailureCase{"NoContentsDirectory", {}, true, false, {}},
        FailureCase{"ManifestOpenFails", {nxhost::FaultRule{"fsFsOpenFile", "*/02/*"}}, false, true, {"One", "Three"}},
        FailureCase{"SizeFails", {nxhost::FaultRule{"fsFileGetSize", "*/01/*"}}, false, true, {"Two", "Three"}},
        FailureCase{"ReadFails", {nxhost::FaultRule{"fsFileRead", "*/03/*"}}, false, true, {"One", "Two"}}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST(Catalogue, EmptyListingIsACompletedScan) {
    Card card;
    // The directory exists and is empty. NoContentsDirectory above also ends without modules, but
    // with scanned false; that tells a card without modules from one that could not be looked at.
    card.dir("atmosphere/contents");
    card.boot();
    GuiMain gui;
    EXPECT_TRUE(gui.scanned());
    EXPECT_TRUE(gui.modules().empty());
}

// The brackets of 01 are 400000 bytes of valid JSON, below the size limit of 1048576, so their
// size does not spare the reader from parsing them: one call per level would need 200000 nested
// calls. They are skipped as an array where an object is needed.
TEST(Catalogue, HostileManifestsAreSkippedWithoutHarm) {
    Card card;
    // Deep nesting, a manifest far larger than any manifest, and bytes that are no text.
    card.module("01", (std::string(200000, '[') + std::string(200000, ']')).c_str());
    // The name alone is 3145728 bytes, three times the limit. The text is otherwise a valid
    // manifest, so its size is what keeps it off the list.
    std::string huge = R"({"tid": "0x02", "name": ")" + std::string(3 << 20, 'x') + R"(", "requires_reboot": false})";
    card.module("02", huge.c_str());
    // Six bytes with NULs among them, so the length is given; taken as a C string the text would
    // end after the second byte.
    card.file("atmosphere/contents/03/toolbox.json", std::string("\xFF\xFE\x00\x00{}", 6));
    card.module("04", manifest("0x04", "Survivor", false).c_str());
    card.boot();
    GuiMain gui;
    ASSERT_EQ(gui.modules().size(), 1u);
    EXPECT_EQ(gui.modules().front().listItem->getText(), "Survivor");
}

// The cases leave the judging of a manifest at different points, and where a file was opened it
// must be closed on that way out as well.
TEST(Catalogue, ASkippedManifestLeavesNoHandleOpen) {
    struct Case {
        const char* what;
        std::string json;  // empty: a directory without a manifest
        std::vector<nxhost::FaultRule> faults;
    };
    const std::string valid = manifest("0x01", "One", false);
    const Case cases[] = {
        {"no manifest", "", {}},
        {"its size fails", valid, {nxhost::FaultRule{"fsFileGetSize"}}},
        {"too large", std::string((1 << 20) + 1, ' '), {}},
        {"its read fails", valid, {nxhost::FaultRule{"fsFileRead"}}},
        {"read short", valid, {*nxhost::parseFaultRule("fsFileRead=short", nullptr)}},
        {"not JSON", "{", {}},
        {"not an object", "[1]", {}},
        {"no tid", R"({"name": "x", "requires_reboot": false})", {}},
        {"numeric tid", R"({"tid": 1, "name": "x", "requires_reboot": false})", {}},
        {"excluded tid", manifest("0x420000000007E51A", "x", false), {}},
        {"no name", R"({"tid": "0x01", "requires_reboot": false})", {}},
        {"numeric name", R"({"tid": "0x01", "name": 1, "requires_reboot": false})", {}},
        {"numeric reboot flag", R"({"tid": "0x01", "name": "x", "requires_reboot": 0})", {}},
    };
    for (const Case& c : cases) {
        Card card;
        card.module("01", c.json.empty() ? nullptr : c.json.c_str());
        card.config().faults = c.faults;
        nxhost::Console& console = card.boot();
        const size_t before = console.sd().openHandles();
        GuiMain gui;
        // Shows that the case took a skipping path; with a listed module the handle count below
        // would prove nothing about one.
        EXPECT_TRUE(gui.modules().empty()) << c.what;
        EXPECT_EQ(console.sd().openHandles(), before + 1) << c.what << ": only the file system stays open";
    }
}

TEST(Catalogue, KeepsTheCardOpenAndClosesItWithTheScreen) {
    Card card;
    card.module("01", manifest("0x01", "One", false).c_str());
    nxhost::Console& console = card.boot();
    const size_t before = console.sd().openHandles();
    {
        GuiMain gui;
        EXPECT_EQ(console.sd().openHandles(), before + 1) << "the file system stays open; listings and files do not";
    }
    EXPECT_EQ(console.sd().openHandles(), before);
}

}  // namespace

namespace judging {

/** What a judged entry says, in one line: the reason's details, or the module. */
std::string describe(const CatalogueEntry& e) {
    // The prefix, 16 digits and the closing NUL take 19 bytes. Full width and upper case give an
    // id one spelling, however the manifest wrote it.
    char id[24];
    std::snprintf(id, sizeof id, "0x%016lX", e.programId);
    // Reads just the fields that go with the reason. Without a default label the compiler can warn
    // here when a new reason is not handled; the question mark at the end answers for a value
    // outside the enumeration.
    switch (e.reason) {
        case SkipReason::Listed: return "listed " + e.name + " " + id + (e.needReboot ? " static" : " dynamic");
        case SkipReason::NoManifest: return "no manifest";
        case SkipReason::NameTooLong: return "name too long";
        case SkipReason::OpenFailed: return "open failed " + std::to_string(e.result);
        case SkipReason::SizeFailed: return "size failed " + std::to_string(e.result);
        case SkipReason::ReadFailed: return "read failed " + std::to_string(e.result);
        case SkipReason::TooLarge: return "too large " + std::to_string(e.size);
        // errorByte counts from 1, and a text that ends too early is reported one past its last
        // byte: 10 bytes read give position 11.
        case SkipReason::NotJson:
            return "not JSON at " + std::to_string(e.errorByte) + ", read " + std::to_string(e.bytesRead) + " of " +
                   std::to_string(e.size);
        case SkipReason::NotObject: return std::string("not an object: ") + e.valueType;
        case SkipReason::KeyMissing: return std::string("no ") + e.key + ", a " + e.expectedType;
        case SkipReason::KeyWrongType: return std::string(e.key) + " is a " + e.valueType + ", not a " + e.expectedType;
        case SkipReason::Excluded: return std::string("excluded ") + id;
    }
    return "?";
}

struct Judged {
    std::string dir;
    std::string verdict;
    bool operator==(const Judged&) const = default;
};

[[maybe_unused]] std::ostream& operator<<(std::ostream& os, const Judged& j) { return os << j.dir << ": " << j.verdict; }

// Runs the scan without an overlay and keeps a verdict for each entry reported, skipped ones
// included. Callers that want to know how far the scan went pass outcome; null leaves it out.
std::vector<Judged> judgeCard(ScanOutcome* outcome = nullptr) {
    std::vector<Judged> out;
    // Zeroed, so that serviceIsActive answers false if the card did not open, and the close below
    // is left out.
    FsFileSystem fs{};
    auto collect = [&out](const FsDirectoryEntry& entry, CatalogueEntry& judged) {
        out.push_back({entry.name, describe(judged)});
    };
    const ScanOutcome o = scanCatalogue(&fs, collect);
    if (outcome != nullptr) *outcome = o;
    // The scan leaves the file system it opened to its caller, which closes it here.
    if (serviceIsActive(&fs.s)) fsFsClose(&fs);
    return out;
}

const std::string InjectedResult = std::to_string(nxhost::InjectedFailure);

// One entry for each rule that skips a directory, in listing order, with what the reason names;
// the overlay's own scan lists exactly the entries judged listed.
TEST(Catalogue, JudgesEachEntryByTheRuleThatSkipsIt) {
    struct Row {
        const char* dir;
        // An optional, because an empty text is a case of its own here: directory 03 has a
        // manifest of zero bytes, 02 has none.
        std::optional<std::string> manifest;  // none: no toolbox.json
        std::string verdict;
    };
    const std::string valid = manifest("0x0100000000000A24", "Short read", false);
    // Positions count from 1. In 04 byte 52 is the closing brace, found where tru still lacks its
    // e; in 05 the object ends at byte 15 and the comment's first slash is byte 17. Directories 16
    // and 17 lie on either side of the size limit of 1048576 bytes.
    const Row rows[] = {
        {"01", manifest("0x0100000000000A01", "Alpha", false), "listed Alpha 0x0100000000000A01 dynamic"},
        {"02", std::nullopt, "no manifest"},
        {"03", "", "not JSON at 1, read 0 of 0"},
        {"04", R"({"tid": "0x04", "name": "x", "requires_reboot": tru})", "not JSON at 52, read 52 of 52"},
        {"05", R"({"tid": "0x05"} // a comment)", "not JSON at 17, read 28 of 28"},
        {"06", R"([{"tid": "0x06"}])", "not an object: array"},
        {"07", "null", "not an object: null"},
        {"08", R"({"name": "x", "requires_reboot": false})", "no tid, a string"},
        {"09", R"({"tid": 9, "name": "x", "requires_reboot": false})", "tid is a number, not a string"},
        {"10", manifest("420000000007e51a", "Loader", false), "excluded 0x420000000007E51A"},
        {"11", R"({"tid": "0x420000000007E51A"})", "excluded 0x420000000007E51A"},  // before the other keys
        {"12", R"({"tid": "0x12", "requires_reboot": false})", "no name, a string"},
        {"13", R"({"tid": "0x13", "name": ["x"], "requires_reboot": false})", "name is a array, not a string"},
        {"14", R"({"tid": "0x14", "name": "x"})", "no requires_reboot, a boolean"},
        {"15", R"({"tid": "0x15", "name": "x", "requires_reboot": 1})", "requires_reboot is a number, not a boolean"},
        {"16", std::string((1 << 20) + 1, ' '), "too large 1048577"},
        {"17", std::string(1 << 20, ' '), "not JSON at 1048577, read 1048576 of 1048576"},  // the limit itself is read
        {"21", valid, "open failed " + InjectedResult},
        {"22", valid, "size failed " + InjectedResult},
        {"23", valid, "read failed " + InjectedResult},
        {"24", valid, "not JSON at 11, read 10 of 77"},
        {"25", manifest("0x0100000000000A25", "Bravo", true), "listed Bravo 0x0100000000000A25 static"},
    };
    Card card;
    for (const Row& row : rows) card.module(row.dir, row.manifest ? row.manifest->c_str() : nullptr);
    // The patterns keep each fault to its own directory. short:10 lets the read of 24 succeed with
    // 10 bytes, so that manifest is judged as a text cut off and not as a failed read.
    card.config().faults = {nxhost::FaultRule{"fsFsOpenFile", "*/21/*"}, nxhost::FaultRule{"fsFileGetSize", "*/22/*"},
                            nxhost::FaultRule{"fsFileRead", "*/23/*"},
                            *nxhost::parseFaultRule("fsFileRead:*/24/*=short:10", nullptr)};
    card.boot();

    std::vector<Judged> expected;
    for (const Row& row : rows) expected.push_back({row.dir, row.verdict});
    EXPECT_EQ(judgeCard(), expected);

    // The same card is scanned a second time with the faults still in force; otherwise the modules
    // named Short read would turn up in this list.
    GuiMain gui;
    EXPECT_EQ(catalogue(gui), (std::vector<Listed>{{"Alpha", 0x0100000000000A01, false},
                                                   {"Bravo", 0x0100000000000A25, true}}));
}

TEST(Catalogue, ANameTooLongForTheManifestPath) {
    Card card;
    card.config().sdInMemory = true;
    card.boot();
    FsFileSystem fs{};
    ASSERT_EQ(fsOpenSdCardFileSystem(&fs), 0u);
    const std::string longName(MaxEntryNameLength + 1, 'n');
    ASSERT_TRUE(testsupport::makeCardDirectory(&fs, "/atmosphere/contents/" + longName));
    ASSERT_TRUE(testsupport::makeCardDirectory(&fs, "/atmosphere/contents/" + longName.substr(0, MaxEntryNameLength)));
    fsFsClose(&fs);
    // The longest name that fits has no manifest; the longer one is not looked into.
    EXPECT_EQ(judgeCard(), (std::vector<Judged>{{longName.substr(0, MaxEntryNameLength), "no manifest"},
                                                {longName, "name too long"}}));
}

// Tells apart the places where a scan can end. The scanned flag alone merges two of them: a
// finished listing and one that broke off both count as scanned.
TEST(Catalogue, HowFarTheScanWent) {
    struct Case {
        const char* what;
        std::vector<nxhost::FaultRule> faults;
        ScanStop stop;
        bool scanned;
        // Entries reported to the callback, which need not be modules: directory 02 has no
        // manifest and still counts.
        size_t judged;
    };
    const Case cases[] = {
        {"completed", {}, ScanStop::Completed, true, 2},
        {"card", {nxhost::FaultRule{"fsOpenSdCardFileSystem"}}, ScanStop::CardUnavailable, false, 0},
        {"contents", {nxhost::FaultRule{"fsFsOpenDirectory"}}, ScanStop::ContentsUnavailable, false, 0},
        {"listing", {nxhost::FaultRule{"fsDirRead", "", 2}}, ScanStop::ListingFailed, true, 1},
    };
    for (const Case& c : cases) {
        Card card;
        card.module("01", manifest("0x01", "One", false).c_str()).module("02", nullptr);
        card.config().faults = c.faults;
        card.boot();
        // Filled by judgeCard within the first check, so that check has to stay in front of the
        // others.
        ScanOutcome outcome;
        EXPECT_EQ(judgeCard(&outcome).size(), c.judged) << c.what;
        EXPECT_EQ(outcome.stop, c.stop) << c.what;
        EXPECT_EQ(outcome.scanned, c.scanned) << c.what;
        EXPECT_EQ(outcome.result, c.stop == ScanStop::Completed ? 0u : nxhost::InjectedFailure) << c.what;
    }
}

}  // namespace judging
