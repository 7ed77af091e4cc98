// velkor --auto-start, --auto-start-all off and --restore: boot2's flags switched on a card from the
// PC, on cards with flags present and absent, names in another case, a link out of the card, a
// read-only card and failures part way.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "manifest_text.hpp"
#include "process.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::manifest;


/** Every path of the card's tree as snapshotTree writes it, folded to lower case: the card's names ignore case. */
using Tree = std::set<std::string>;

// Splits the snapshot into lines and folds each one. As a set, the result does not depend on the
// order in which the directories were read, and two trees compare equal when they hold the same
// paths and contents apart from case.
Tree foldedTree(const fs::path& root) {
    Tree tree;
    std::istringstream lines(testsupport::snapshotTree(root));
    for (std::string line; std::getline(lines, line);) {
        // The lambda takes unsigned char because std::tolower is undefined for the negative values
        // a plain char can have.
        std::transform(line.begin(), line.end(), line.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        tree.insert(line);
    }
    return tree;
}

/** @p tree without @p gone, each there. */
Tree without(Tree tree, const std::vector<std::string>& gone) {
    // Works on a copy, so the caller's tree stays as it was. erase returns how many lines it
    // removed: a flag that was never on the card gives 0 and is reported, so a mistyped path
    // cannot pass for a deleted one.
    for (const std::string& line : gone) EXPECT_EQ(tree.erase(line), 1u) << line;
    return tree;
}

/**
 * Modules in both sections with their flags present (one in another case, one in a directory
 * named in lower case) and absent, one whose name holds another's, one listed without a program
 * directory, a program directory with no manifest that starts at boot, the overlay loader's
 * program (never listed), and a flag in a directory that names no program, which boot2 never reads.
 */
class AutoStartCard {
public:
    // Builds the same card for every test, so the ids and names here are the ones in the expected
    // texts below. A change to one entry has to be followed through the tables, the AllFlags list
    // and the counted faults such as fsFsDeleteFile@3.
    AutoStartCard() {
        module("0100000000000A01", manifest("0x0100000000000A01", "Alpha", false));
        write("0100000000000A01/flags/boot2.flag");
        // Bravo's is the one manifest made with true. It goes with the second section: the
        // expected tables show Bravo after Charlie although its id is lower.
        module("0100000000000A02", manifest("0x0100000000000A02", "Bravo", true));
        write("0100000000000A02/FLAGS/BOOT2.FLAG");
        // The directory's name is in lower case. The tables print the id as 0x0100000000000A03,
        // while a record keeps the directory as it is spelt on the card.
        module("0100000000000a03", manifest("0x0100000000000a03", "Charlie", false));
        write("0100000000000a03/flags/boot2.flag");
        // Delta has no flags directory at all, so switching it on adds two lines to the tree, the
        // directory and the flag.
        module("0100000000000A04", manifest("0x0100000000000A04", "Delta", false));
        module("0100000000000A05", manifest("0x0100000000000A05", "Alphabet", false));
        // Alphabet has an empty flags directory, so switching it on adds the flag alone. Its name
        // also contains Alpha, which makes the part 'alph' ambiguous.
        m_dir.mkdir(contents("0100000000000A05/flags"));
        // The directory is not named after the id in the manifest, and the card has none for
        // 0100000000000C01. Switching Foxtrot off finds nothing to do; switching it on fails, as
        // no directory is made for it.
        module("foxtrot", manifest("0x0100000000000C01", "Foxtrot", false));
        // Starts at boot without a manifest, so it has no name to be found by: the tables show it
        // as (not listed), and it is picked by its id.
        write("0100000000000B01/flags/boot2.flag");
        module("420000000007E51A", manifest("0x420000000007E51A", "loader", false));
        write("420000000007E51A/flags/boot2.flag");
        // This flag is in none of the expected lists of deleted flags, so a run that touched it
        // would fail the comparison of the trees.
        write("notes/flags/boot2.flag");
    }

    const fs::path& root() const { return m_dir.path(); }
    fs::path path(const std::string& rel) const { return root() / contents(rel); }
    Tree tree() const { return foldedTree(root()); }
    void write(const std::string& rel, const std::string& content = {}) const { m_dir.write(contents(rel), content); }

    /** velkor on the card in @p cwd (never the card: a child's output goes to its working directory). */
    testsupport::ProcessResult run(const fs::path& cwd, std::vector<std::string> args) const {
        // Puts the program and the card in front of the test's own arguments. The directory order
        // is fixed to name because both the expected tables and the counted faults depend on the
        // order in which the modules are met.
        args.insert(args.begin(), {VELKOR_GOLDEN_PROGRAM, "--sd", root().string(), "--dir-order", "name"});
        return testsupport::runProcess(args, cwd);
    }

    /** The folded tree's line for a flag of the card, by its path below the contents directory. */
    static std::string line(const std::string& rel) {
        // A snapshot line for a file is its path, " = " and its content, and a flag is empty, so
        // nothing follows the sign. 0100000000000A01/flags/boot2.flag becomes
        // "atmosphere/contents/0100000000000a01/flags/boot2.flag = ". Lines for directories end in
        // a slash instead.
        std::string l = "atmosphere/contents/" + rel + " = ";
        std::transform(l.begin(), l.end(), l.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return l;
    }

private:
    static std::string contents(const std::string& rel) { return "atmosphere/contents/" + rel; }
    void module(const std::string& dir, const std::string& manifest) const { write(dir + "/toolbox.json", manifest); }

    // The card's root. Each AutoStartCard has a directory of its own, so one test or case cannot
    // change the card of another.
    testsupport::TempDir m_dir;
};

/* The four flags --auto-start-all off takes, keeping the overlay loader's program. */
const std::vector<std::string> AllFlags = {
    AutoStartCard::line("0100000000000A01/flags/boot2.flag"), AutoStartCard::line("0100000000000A02/flags/boot2.flag"),
    AutoStartCard::line("0100000000000a03/flags/boot2.flag"), AutoStartCard::line("0100000000000B01/flags/boot2.flag")};

// The rows have the order in which the modules are switched, which is not that of AllFlags:
// Charlie comes before Bravo here.
const char* const AllSwitchedOff =
    "  program id          auto start  name\n"
    "  0x0100000000000A01  no          Alpha\n"
    "  0x0100000000000A03  no          Charlie\n"
    "  0x0100000000000A02  no          Bravo\n"
    "  0x0100000000000B01  no          (not listed)\n";

TEST(AutoStart, AllOffRecordsWhatWasOnAndRestorePutsItBack) {
    AutoStartCard card;
    testsupport::TempDir work;
    // The record goes to the working directory, because --save refuses a file on the card.
    const std::string record = (work.path() / "auto-start.json").string();
    const Tree before = card.tree();

    auto r = card.run(work.path(), {"--auto-start-all", "off", "--save", record, "--keep", "0x420000000007E51A"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The whole output is compared. The loader's program is shown with yes, since the last column
    // gives the state after the run and a kept module still starts at boot.
    EXPECT_EQ(r.out, std::string("Switched off: these no longer start at boot.\n") + AllSwitchedOff +
                         "\n"
                         "Kept: left as they are.\n"
                         "  program id          auto start  name\n"
                         "  0x420000000007E51A  yes         (not listed)\n"
                         "\n"
                         "Saved " + record + ": it records what was switched off; --restore " + record +
                         " switches it back on.\n");
    EXPECT_EQ(card.tree(), without(before, AllFlags)) << "the flags alone go; their directories stay";
    // Compared as parsed JSON, so spacing and the order of the keys do not matter, while the order
    // of the entries does. A module without a manifest has null for its name, not the text (not
    // listed).
    EXPECT_EQ(json::parse(testsupport::readHostFile(record)), json::parse(R"({
        "version": 1, "format": "velkor auto-start record", "switched_off": [
        {"program_id": "0x0100000000000A01", "directory": "0100000000000A01", "name": "Alpha"},
        {"program_id": "0x0100000000000A03", "directory": "0100000000000a03", "name": "Charlie"},
        {"program_id": "0x0100000000000A02", "directory": "0100000000000A02", "name": "Bravo"},
        {"program_id": "0x0100000000000B01", "directory": "0100000000000B01", "name": null}]})"));

    // Run again, the same record is refused: it may be the only one of what was on.
    r = card.run(work.path(), {"--auto-start-all", "off", "--save", record});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("the file exists"), std::string::npos) << r.err;

    r = card.run(work.path(), {"--restore", record});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Switched on: these start at boot.\n"
              "  program id          auto start  name\n"
              "  0x0100000000000A01  yes         Alpha\n"
              "  0x0100000000000A03  yes         Charlie\n"
              "  0x0100000000000A02  yes         Bravo\n"
              "  0x0100000000000B01  yes         (not listed)\n");
    // Case is folded in both trees, so Bravo's flag, first written as BOOT2.FLAG, counts as
    // restored however the new file's name is spelt.
    EXPECT_EQ(card.tree(), before);

    // Restoring twice changes nothing more.
    r = card.run(work.path(), {"--restore", record});
    ASSERT_EQ(r.status, 0) << r.err;
    // rfind with position 0 can match at the start alone, so this asks whether the output begins
    // with the text.
    EXPECT_EQ(r.out.rfind("Unchanged: already as asked.\n", 0), 0u) << r.out;
    EXPECT_EQ(card.tree(), before);
}

TEST(AutoStart, DryRunsWriteNothing) {
    AutoStartCard card;
    testsupport::TempDir work;
    const std::string record = (work.path() / "auto-start.json").string();
    const Tree before = card.tree();

    auto r = card.run(work.path(), {"--auto-start-all", "off", "--save", record, "--dry-run"});
    ASSERT_EQ(r.status, 0) << r.err;
    // In a dry run the last column shows the present state, so Alpha still says yes under the
    // heading that it would be switched off.
    EXPECT_EQ(r.out.rfind("Would switch off (a dry run: nothing is written): these would no longer start at boot.\n"
                          "  program id          auto start  name\n"
                          "  0x0100000000000A01  yes         Alpha\n",
                          0),
              0u)
        << r.out;
    EXPECT_NE(r.out.find("  0x420000000007E51A  yes         (not listed)\n"), std::string::npos)
        << "without --keep the loader's program goes too:\n"
        << r.out;
    EXPECT_NE(r.out.find("Would save " + record + " (a dry run: not written).\n"), std::string::npos) << r.out;
    // The record is a write as well: a dry run names the file it would save but must not make it.
    EXPECT_FALSE(fs::exists(record));

    r = card.run(work.path(), {"--auto-start", "delta", "on", "--dry-run"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Would switch on (a dry run: nothing is written): these would start at boot.\n"
              "  program id          auto start  name\n"
              "  0x0100000000000A04  no          Delta\n");
    EXPECT_EQ(card.tree(), before);
}

TEST(AutoStart, OneModuleByItsIdOrAPartOfItsName) {
    // One run of --auto-start. The tree expected afterwards is the card's own without gone and
    // with made, so a case that leaves both empty also checks that nothing was changed.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;  // a part of standard output, or of standard error for status 2
        std::vector<std::string> gone;   // flags the run deletes
        std::vector<std::string> made;   // lines the run adds to the tree
    };
    const std::string flagA04 = AutoStartCard::line("0100000000000A04/flags/boot2.flag");
    // Status 2 means the request names no single module, and it is explained on standard error;
    // status 1 means a module was found but its flag could not be set. The whole name 'alpha'
    // picks Alpha although Alphabet contains it too, while 'alph' is a whole name of neither and
    // is refused. Ids are taken with or without 0x and in either case.
    const Case cases[] = {
        {{"alpha", "off"}, 0, "Switched off", {AutoStartCard::line("0100000000000A01/flags/boot2.flag")}, {}},
        {{"CHARLIE", "off"}, 0, "0x0100000000000A03  no          Charlie",
         {AutoStartCard::line("0100000000000a03/flags/boot2.flag")}, {}},
        {{"0x0100000000000A02", "off"}, 0, "Bravo", {AutoStartCard::line("0100000000000A02/flags/boot2.flag")}, {}},
        {{"0100000000000b01", "off"}, 0, "0x0100000000000B01  no          (not listed)",
         {AutoStartCard::line("0100000000000B01/flags/boot2.flag")}, {}},
        // Its flags directory is made with the flag.
        {{"0x0100000000000A04", "on"}, 0, "0x0100000000000A04  yes         Delta", {},
         {"atmosphere/contents/0100000000000a04/flags/", flagA04}},
        {{"alphabet", "on"}, 0, "Alphabet", {}, {AutoStartCard::line("0100000000000A05/flags/boot2.flag")}},
        {{"bravo", "on"}, 0, "Unchanged: already as asked.\n  program id          auto start  name\n"
                             "  0x0100000000000A02  yes         Bravo\n", {}, {}},
        {{"foxtrot", "off"}, 0, "Unchanged", {}, {}},
        {{"0x420000000007E51A", "off"}, 0, "(not listed)", {AutoStartCard::line("420000000007E51A/flags/boot2.flag")},
         {}},
        {{"alph", "on"}, 2,
         "velkor: --auto-start: 'alph' is a part of 2 names; give more of one, or its program id:\n"
         "  0x0100000000000A01  Alpha\n  0x0100000000000A05  Alphabet\n", {}, {}},
        {{"zulu", "on"}, 2,
         "'zulu' is neither a program id on the card nor a part of a listed name; the card's modules:\n"
         "  0x0100000000000A01  Alpha\n", {}, {}},
        {{"0x0100000000000D01", "on"}, 2, "'0x0100000000000D01' is neither a program id on the card", {}, {}},
        // A module listed from a directory named after nothing has no program directory for its flag.
        {{"foxtrot", "on"}, 1,
         "Failed: 0x0100000000000C01 (Foxtrot): the card has no directory /atmosphere/contents/0100000000000C01 to "
         "hold its flag, and none is made here.\nNothing changed.\n", {}, {}},
    };
    {
        // Calls runProcess directly because the card's own run always adds --sd, the option left
        // out here.
        testsupport::TempDir work;
        auto r = testsupport::runProcess({VELKOR_GOLDEN_PROGRAM, "--auto-start", "alpha", "on"}, work.path());
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "velkor: --auto-start needs --sd DIR, the card to change\n");
    }
    for (const Case& c : cases) {
        // A new card for each case, so the expected tree never depends on what an earlier case
        // switched.
        AutoStartCard card;
        testsupport::TempDir work;
        // Has to be taken before the run, from the untouched card.
        Tree expected = without(card.tree(), c.gone);
        expected.insert(c.made.begin(), c.made.end());
        std::vector<std::string> args = {"--auto-start"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = card.run(work.path(), args);
        const std::string what = c.args[0] + " " + c.args[1];
        EXPECT_EQ(r.status, c.status) << what << "\n" << r.err;
        // Refused requests are explained on standard error. Results are on standard output, and so
        // is the report of a failure with status 1, as for Foxtrot.
        const std::string& shown = c.status == 2 ? r.err : r.out;
        EXPECT_NE(shown.find(c.out), std::string::npos) << what << "\n" << shown;
        if (c.status == 2) {
            EXPECT_EQ(r.out, "") << what;
        }
        if (c.status == 0) {
            EXPECT_EQ(r.err, "") << what;
        }
        EXPECT_EQ(card.tree(), expected) << what;
    }
}

/** velkor on @p card mounted read-only for it alone, in a mount namespace of its own; nothing where that cannot be. */
std::optional<testsupport::ProcessResult> runReadOnly(const AutoStartCard& card, const fs::path& cwd,
                                                      std::vector<std::string> args) {
    // A bind mount of the card onto itself makes it a mount point, which the second command can
    // then make read-only without touching the file system around it. With sh -c, the first
    // argument after the script is "$0", here the card's path, and the rest are "$@".
    const std::string mountReadOnly = R"(mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" "$0")";
    // Tries the mount before relying on it. The status is 0 only if both mounts succeed and touch
    // then fails; a machine that does not allow the mounts, or one where the card can still be
    // written, gives another status and the caller gets nothing.
    auto probe = testsupport::runProcess(
        {"unshare", "-m", "sh", "-c", mountReadOnly + R"( && ! touch "$0/probe" 2>/dev/null)", card.root().string()},
        cwd);
    if (probe.status != 0) return std::nullopt;
    // exec replaces the shell with velkor, so the status and output that come back are velkor's
    // own. unshare -m gives the command a mount namespace of its own, so the read-only mount is
    // not seen by this test, which goes on using the card.
    args.insert(args.begin(), {"unshare", "-m", "sh", "-c", mountReadOnly + R"( && exec "$@")", card.root().string(),
                               VELKOR_GOLDEN_PROGRAM, "--sd", card.root().string(), "--dir-order", "name"});
    return testsupport::runProcess(args, cwd);
}

// The first failure stops the run: the output says what was changed before it, which module failed
// and why, and what was left; a record that recorded nothing done is taken back.
TEST(AutoStart, AFailureStopsTheRunAndSaysWhere) {
    // In out, FILE stands for the path of the record, which is known only once the case has its
    // working directory.
    struct Case {
        const char* what;
        std::vector<std::string> args;  // after --auto-start-all off --save FILE
        std::string out;                // the whole standard output
        std::string err;                // a part of its one line of standard error
        std::vector<std::string> gone;  // the flags deleted before the failure
        // True when at least one flag was deleted before the failure: the record is then needed to
        // bring it back.
        bool recordKept;
        bool readOnly = false;
        bool linkOut = false;
    };
    // The end of the message for a deletion that --fail makes fail: the operation and the result
    // code it returned.
    const std::string injected = "(fsFsDeleteFile: 0x7CF59)";
    // A failure at the first change: the record written for the run is taken back.
    const std::string LeftAfterAlpha =
        "\n"
        "Not switched off: the run stopped at the failure; these still start at boot.\n"
        "  program id          auto start  name\n"
        "  0x0100000000000A03  yes         Charlie\n"
        "  0x0100000000000A02  yes         Bravo\n"
        "  0x0100000000000B01  yes         (not listed)\n"
        "  0x420000000007E51A  yes         (not listed)\n"
        "\n"
        "FILE was taken back: nothing was switched off.\n";
    // The flags are deleted in the order Alpha, Charlie, Bravo, so fsFsDeleteFile@3 hits Bravo
    // after two changes; AllFlags[0] and [2] are Alpha and Charlie. The flags are looked at before
    // the first deletion: when the look at 0x0100000000000B01 fails, nothing has changed, although
    // Alpha comes before it. Such early failures print no table of what was left and no line about
    // the record.
    const Case cases[] = {
        {"a failure part way",
         {"--fail", "fsFsDeleteFile@3"},
         "Switched off: these no longer start at boot.\n"
         "  program id          auto start  name\n"
         "  0x0100000000000A01  no          Alpha\n"
         "  0x0100000000000A03  no          Charlie\n"
         "\n"
         "Failed: 0x0100000000000A02 (Bravo): flags/boot2.flag cannot be deleted " + injected + ".\n"
         "\n"
         "Not switched off: the run stopped at the failure; these still start at boot.\n"
         "  program id          auto start  name\n"
         "  0x0100000000000B01  yes         (not listed)\n"
         "  0x420000000007E51A  yes         (not listed)\n"
         "\n"
         "Saved FILE: it records what was switched off; --restore FILE switches it back on.\n",
         "--auto-start-all: 0x0100000000000A02 (Bravo): flags/boot2.flag cannot be deleted " + injected +
             "; stopped there, 2 changed before it",
         {AllFlags[0], AllFlags[2]}, true},
        {"a failure at the first",
         {"--fail", "fsFsDeleteFile"},
         "Failed: 0x0100000000000A01 (Alpha): flags/boot2.flag cannot be deleted " + injected + ".\n"
         "Nothing changed.\n" + LeftAfterAlpha,
         "; nothing changed", {}, false},
        {"a flag that cannot be looked at",
         {"--fail", "fsFsGetEntryType:*/0100000000000B01/*"},
         "Failed: 0x0100000000000B01 (not listed): its flags/boot2.flag cannot be looked at (fsFsGetEntryType: "
         "0x7CF59).\nNothing changed.\n",
         "(not listed): its flags/boot2.flag cannot be looked at", {}, false},
        {"a listing that ends early",
         {"--fail", "fsDirRead@3"},
         "Failed: the listing of /atmosphere/contents ended early (fsDirRead: 0x7CF59): later entries are not "
         "seen.\nNothing changed.\n",
         "--auto-start-all: the listing of /atmosphere/contents ended early", {}, false},
        {"a card mounted read-only",
         {},
         "Failed: 0x0100000000000A01 (Alpha): flags/boot2.flag cannot be deleted (fsFsDeleteFile: 0x320002): the "
         "card is read-only, or this user may not write it.\nNothing changed.\n" + LeftAfterAlpha,
         "the card is read-only", {}, false, true},
        {"a link out of the card",
         {},
         "Failed: 0x0100000000000A03 (Charlie): its flags/boot2.flag cannot be looked at (fsFsGetEntryType: "
         "0x320002): the way leads out of the card, which is never followed, or may not be read.\nNothing changed.\n",
         "(Charlie): its flags/boot2.flag cannot be looked at", {}, false, false, true},
    };
    for (const Case& c : cases) {
        AutoStartCard card;
        testsupport::TempDir work, outside;
        if (c.linkOut) {
            // The directory outside holds a real flag, so a run that followed the link would find
            // something to delete. The card's own flags directory has to go first, as the link
            // takes its place.
            outside.write("flags/boot2.flag");
            fs::remove_all(card.path("0100000000000a03/flags"));
            fs::create_directory_symlink(outside.path() / "flags", card.path("0100000000000a03/flags"));
        }
        // Taken after the link is set up, so that the link belongs to the tree that must come
        // through unchanged.
        const Tree before = card.tree();
        const std::string record = (work.path() / "auto-start.json").string();
        std::vector<std::string> args = {"--auto-start-all", "off", "--save", record};
        args.insert(args.end(), c.args.begin(), c.args.end());
        testsupport::ProcessResult r;
        if (c.readOnly) {
            auto readOnly = runReadOnly(card, work.path(), args);
            if (!readOnly) {
                // Mounting takes rights that not every machine gives a test, so the case is
                // skipped with a note and not counted as a failure.
                std::printf("%s: skipped: this machine cannot mount the card read-only\n", c.what);
                continue;
            }
            r = *readOnly;
        } else {
            r = card.run(work.path(), args);
        }
        std::string out = c.out;
        // Searches from the start until no FILE is left, as the text about a saved record names
        // the file twice.
        for (size_t at; (at = out.find("FILE")) != std::string::npos;) out.replace(at, 4, record);
        EXPECT_EQ(r.status, 1) << c.what << "\n" << r.err;
        EXPECT_EQ(r.out, out) << c.what;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.what << "\n" << r.err;
        // Counting line ends makes sure that a failure is told in exactly one line on standard
        // error, whatever the report on standard output holds.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << "\n" << r.err;
        EXPECT_EQ(card.tree(), without(before, c.gone)) << c.what;
        EXPECT_EQ(fs::exists(record), c.recordKept) << c.what;
        if (c.linkOut) {
            // The tree covers the card alone, so the file behind the link is checked separately.
            EXPECT_TRUE(fs::exists(outside.path() / "flags/boot2.flag")) << "nothing outside is touched";
        }
        // When the record was taken back there is nothing to restore from, and the comparison
        // above has already shown the card unchanged.
        if (!c.recordKept) continue;

        // What the record holds puts the card back, those switched off and those left alike.
        r = card.run(work.path(), {"--restore", record});
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
        EXPECT_EQ(card.tree(), before) << c.what;
    }
}

// A restore stops at its failure as well, and a second run finishes what the first left.
TEST(AutoStart, ARestoreThatFailsCanBeRunAgain) {
    AutoStartCard card;
    testsupport::TempDir work;
    const std::string record = (work.path() / "auto-start.json").string();
    const Tree before = card.tree();
    // Nothing is kept here, so the loader's program is switched off too and the record holds five
    // modules.
    ASSERT_EQ(card.run(work.path(), {"--auto-start-all", "off", "--save", record}).status, 0);
    // The first flag is made in a flags directory there already, the second needs its own made again.
    fs::remove_all(card.path("0100000000000a03/flags"));

    // The first file made is Alpha's flag. The second is Charlie's, whose flags directory has just
    // been made again, so the failure leaves that directory behind empty, and the message says so.
    auto r = card.run(work.path(), {"--restore", record, "--json", "--fail", "fsFsCreateFile@2"});
    EXPECT_EQ(r.status, 1) << r.err;
    json out = json::parse(r.out);
    EXPECT_EQ(out["error"], json::parse(R"({"program_id": "0x0100000000000A03", "message":
        "flags/boot2.flag cannot be made (fsFsCreateFile: 0x7CF59); the flags directory made for it stays, empty",
        "operation": "fsFsCreateFile", "result": "0x7CF59"})"));
    // A restore saves no record, so the field is null.
    EXPECT_EQ(out["record"], nullptr);
    std::vector<std::string> rows;
    // Each row joins the id, the change asked for, whether it was done and the state now. Alpha is
    // done and on; Charlie, where the run stopped, and those after it are not done and still off.
    for (const json& m : out["modules"]) {
        rows.push_back(m["program_id"].get<std::string>() + " " + m["change"].get<std::string>() + " " +
                       (m["done"] ? "done" : "not done") + " " + (m["auto_start"] ? "on" : "off"));
    }
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "0x0100000000000A01 on done on", "0x0100000000000A03 on not done off",
                        "0x0100000000000A02 on not done off", "0x0100000000000B01 on not done off",
                        "0x420000000007E51A on not done off"}));

    // Alpha is on already and the empty flags directory is there; neither hinders the second run,
    // which ends with the card as it was before anything was switched off.
    r = card.run(work.path(), {"--restore", record});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(card.tree(), before);
}

TEST(AutoStart, RecordFilesThatCannotServe) {
    AutoStartCard card;
    testsupport::TempDir work;
    const Tree before = card.tree();
    // Stands for the record of an earlier run. Its text is not a record at all, which shows that
    // --save goes by the file's being there and not by its content.
    const fs::path taken = work.write("taken.json", "an earlier record");
    const fs::path notJson = work.write("notes.txt", "not JSON");
    const fs::path later = work.write("later.json", R"({"version": 2, "format": "velkor auto-start record",
        "switched_off": []})");
    // Holds no modules yet; it is filled in further down, once the refusals are done.
    const fs::path other = work.write("other.json", R"({"version": 1, "format": "velkor auto-start record",
        "switched_off": []})");
    const fs::path noFormat = work.write("no-format.json", R"({"version": 1, "switched_off": []})");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Each of these is found out before the card is touched: status 2, a reason on standard error
    // and nothing on standard output. One card serves them all for that reason, and its tree is
    // compared once after the loop.
    const Case cases[] = {
        {{"--auto-start-all", "off", "--save", taken.string()},
         "velkor: --save " + taken.string() + ": the file exists: it may be the only record of what an earlier run "
         "switched off; give another\n"},
        {{"--auto-start-all", "off", "--save", (work.path() / "no-such-dir/r.json").string()},
         "its directory does not exist"},
        {{"--auto-start-all", "off", "--save", (card.root() / "r.json").string()},
         "the file is on the card, where nothing but flag files is written"},
        {{"--restore", (work.path() / "missing.json").string()}, "missing.json: no such file\n"},
        {{"--restore", work.path().string()}, "not a regular file"},
        {{"--restore", notJson.string()}, "not JSON"},
        {{"--restore", noFormat.string()}, "not a record that --auto-start-all off --save wrote"},
        {{"--restore", later.string()}, "a record of version 2; this velkor reads version 1"},
    };
    for (const Case& c : cases) {
        auto r = card.run(work.path(), c.args);
        EXPECT_EQ(r.status, 2) << c.args.back() << "\n" << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(testsupport::readHostFile(taken), "an earlier record");
    EXPECT_EQ(card.tree(), before);

    // Another card's record names modules this one lacks; those removed since can be left out.
    work.write("other.json", R"({"version": 1, "format": "velkor auto-start record", "switched_off": [
        {"program_id": "0x0100000000000A04", "directory": "0100000000000A04", "name": "Delta"},
        {"program_id": "0x0100000000000E01", "directory": "0100000000000E01", "name": "Echo"},
        {"program_id": "0x0100000000000F01", "directory": "0100000000000F01", "name": null}]})");
    // Delta is on this card and could be switched on, but the restore is refused as a whole
    // because the other two have no directory; the tree is compared again to show that Delta was
    // left alone.
    auto r = card.run(work.path(), {"--restore", other.string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "velkor: --restore: " + other.string() +
                         " is not a record of this card: /atmosphere/contents has no directory for 2 modules it "
                         "switched off: 0x0100000000000E01 (Echo), 0x0100000000000F01; if they were removed since, "
                         "leave them out with --keep ID\n");
    EXPECT_EQ(card.tree(), before);
    // Echo is not on the card, so --keep finds its name in the record. The other missing module
    // has null for a name and can be given by its id only.
    r = card.run(work.path(), {"--restore", other.string(), "--keep", "echo", "--keep", "0x0100000000000F01"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Switched on: these start at boot.\n"
              "  program id          auto start  name\n"
              "  0x0100000000000A04  yes         Delta\n"
              "\n"
              "Kept: left as they are.\n"
              "  program id          auto start  name\n"
              "  0x0100000000000E01  no          Echo\n"
              "  0x0100000000000F01  no          (not listed)\n");
}

TEST(AutoStart, KeepNamesModulesAsTheOneSwitchDoes) {
    AutoStartCard card;
    testsupport::TempDir work;
    const std::string record = (work.path() / "r.json").string();
    // 'ALPH' is a part of both Alpha and Alphabet. The run is refused before the record is made,
    // so the same file name can be used again below.
    auto r = card.run(work.path(), {"--auto-start-all", "off", "--save", record, "--keep", "ALPH"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("velkor: --auto-start-all: --keep: 'ALPH' is a part of 2 names"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(record));

    // A whole name picks its module beside a longer one; one that does not start at boot is kept all the same.
    r = card.run(work.path(), {"--auto-start-all", "off", "--save", record, "--keep", "alpha", "--keep", "Delta",
                               "--keep", "charl", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json out = json::parse(r.out);
    std::vector<std::string> rows;
    for (const json& m : out["modules"]) {
        rows.push_back(m["program_id"].get<std::string>() + " " + m["change"].get<std::string>() + " " +
                       (m["auto_start"] ? "on" : "off"));
    }
    // The kept modules come first, in the order of the --keep options, then those switched off.
    // For a kept module the last word is its unchanged state: on for Alpha and Charlie, off for
    // Delta, which had no flag to begin with.
    EXPECT_EQ(rows, (std::vector<std::string>{"0x0100000000000A01 kept on", "0x0100000000000A04 kept off",
                                              "0x0100000000000A03 kept on", "0x0100000000000A02 off off",
                                              "0x0100000000000B01 off off", "0x420000000007E51A off off"}));
    EXPECT_EQ(out["record"], record);
    EXPECT_EQ(out["dry_run"], false);
    EXPECT_EQ(out["error"], nullptr);
    // A kept module has done false although the run succeeded, because nothing was done to it;
    // auto_start is what tells that it still starts at boot.
    EXPECT_EQ(out["modules"][0], json::parse(R"({"program_id": "0x0100000000000A01", "name": "Alpha",
        "directory": "0100000000000A01", "change": "kept", "done": false, "auto_start": true})"));
}

}  // namespace
