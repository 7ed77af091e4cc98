// velkor --list: the catalogue the main screen would show and why every other entry of the
// contents directory is left out, as text and as JSON, judged by the overlay's own scan.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gui_main.hpp"
#include "nxhost/console.hpp"
#include "nxhost/kernel.hpp"
#include "nxhost/program.hpp"
#include "manifest_text.hpp"
#include "process.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::manifest;

// Bravo's id, the one module of the card that needs a reboot. Bravo has no boot2.flag, so its "On"
// in the listing comes from handing this id to --running.
constexpr const char* Running = "0x0100000000000A02";
// A rule reads as an operation, a colon and a path pattern. This one gives no result of its own,
// and the listing then reports 0x7CF59. The pattern holds the directory's name, so the other
// manifests still open.
constexpr const char* UnreadableFault = "fsFsOpenFile:*/19-unreadable/*";
// After the equals sign, short:10 lets the read succeed with 10 bytes. Of the 54 bytes of the
// manifest the parser sees {"tid": "0 and then a NUL as byte 11, in the middle of the id's string.
constexpr const char* ShortReadFault = "fsFileRead:*/20-short-read/*=short:10";


/**
 * Four modules in both sections and states (boot2 starts Alpha; Bravo runs by --running; Charlie's
 * flag cannot start it, the card holds no code for it), then one entry for each reason to skip.
 */
class ListingCard {
public:
    // The number in front of a directory's name fixes its place once entries are sorted by name,
    // so the expected lists can be compared whole. Entries 14 to 17, 19 and 20 have manifests that
    // are complete but for one point, so a single cause decides the reason reported.
    ListingCard() {
        module("0100000000000A01", manifest("0x0100000000000A01", "Alpha", false));
        m_dir.write(contents("0100000000000A01/exefs.nsp"));
        m_dir.write(contents("0100000000000A01/flags/boot2.flag"));
        module("0100000000000A02", manifest("0x0100000000000A02", "Bravo", true));
        m_dir.write(contents("0100000000000A02/exefs.nsp"));
        // The doubled backslash leaves a JSON escape in the manifest, which parsing turns into a
        // real ESC character. The text listing has to print it as \x1B, or a terminal would take
        // the name as the sequence that clears the screen.
        module("0100000000000A03", manifest("0x0100000000000A03", "Charlie \\u001b[2J", false));
        m_dir.write(contents("0100000000000A03/flags/boot2.flag"));
        module("0100000000000A04", manifest("0x0100000000000A04", "Delta", false));

        m_dir.mkdir(contents("10-no-manifest"));
        module("11-empty", "");
        // The text is 52 bytes long and its last byte is the brace after tru. A parser waiting for
        // the e of true gives up exactly there, hence byte 52 and column 52 in the expectations.
        module("12-not-json", R"({"tid": "0x12", "name": "x", "requires_reboot": tru})");
        module("13-array", "[1]");
        module("14-no-tid", R"({"name": "x", "requires_reboot": false})");
        module("15-tid-number", R"({"tid": 15, "name": "x", "requires_reboot": false})");
        module("16-reboot-number", R"({"tid": "0x16", "name": "x", "requires_reboot": 1})");
        // Written in lower case and without 0x, yet reported as 0x420000000007E51A: the message
        // prints the parsed id, not the manifest's spelling.
        module("17-excluded", manifest("420000000007e51a", "x", false));
        // One byte over the limit: 1048576 + 1 = 1048577. Blanks alone are not JSON either, so the
        // reason too-large also shows that the size is judged ahead of the content.
        module("18-too-large", std::string((1 << 20) + 1, ' '));
        module("19-unreadable", manifest("0x19", "x", false));
        module("20-short-read", manifest("0x20", "x", false));
        // The byte 0xFF cannot occur in UTF-8. The text listing escapes it as \xFF, while the JSON
        // listing puts U+FFFD in its place, since JSON text must be valid Unicode.
        m_dir.mkdir(contents("21-\xFF"));
        // Something does exist under the manifest's name here, so the reason must differ from that
        // of a directory with no toolbox.json.
        m_dir.mkdir(contents("22-dir-manifest/toolbox.json"));
        m_dir.mkdir(contents("23-pipe-manifest"));
        // A plain open of a pipe for reading waits until somebody opens it for writing, and nobody
        // does here. A scan that opened this manifest that way would hang, so its kind has to be
        // found out first.
        mkfifo((root() / contents("23-pipe-manifest/toolbox.json")).c_str(), 0644);
        m_dir.write(contents("notes.txt"), "not a module");
        // The target is the host's root, outside the card. In the expected lists this entry comes
        // after notes.txt although 24 sorts ahead of it: the card's own listing leaves it out, and
        // it is added behind the entries that listing returns.
        fs::create_symlink("/", root() / contents("24-link-out"));
    }

    const fs::path& root() const { return m_dir.path(); }

    /** velkor on the card with the running program and the two faults, and @p extra. */
    testsupport::ProcessResult list(std::vector<std::string> extra) const {
        // Sorting by name takes the host file system's own order out of the result. The extra
        // arguments go last, so a test picks the text or the JSON form while the card, the running
        // program and the faults stay the same for both.
        std::vector<std::string> args = {VELKOR_GOLDEN_PROGRAM, "--sd",   root().string(), "--dir-order", "name",
                                         "--running",           Running, "--fail",        UnreadableFault,
                                         "--fail",              ShortReadFault};
        args.insert(args.end(), extra.begin(), extra.end());
        return testsupport::runProcess(args, root());
    }

private:
    // The path must stay relative: the constructor joins it to root(), and std::filesystem drops
    // the left side of a join when the right side is absolute.
    static std::string contents(const std::string& rel) { return "atmosphere/contents/" + rel; }
    // The parameter hides the manifest() helper inside this method. Its text is passed on as
    // given, which is what lets the constructor store an empty file, broken JSON or a megabyte of
    // blanks.
    void module(const std::string& dir, const std::string& manifest) {
        m_dir.write(contents(dir + "/toolbox.json"), manifest);
    }

    testsupport::TempDir m_dir;
};

// Compares the complete output, so wording, column widths and order are all pinned. Bravo stands
// below Delta although its id is smaller, because the dynamic section comes first. The column of
// skipped names is as wide as the longest, 16 characters, plus two blanks; 21-\xFF counts with its
// 7 escaped characters and is followed by 11 blanks.
TEST(Listing, TextShowsTheSectionsAndEveryReason) {
    ListingCard card;
    auto r = card.list({"--list"});
    // Entries left out, even through an injected fault, do not make the scan a failure: the status
    // stays 0 and standard error stays empty.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "Dynamic: these sysmodules can be toggled at any time.\n"
              "  program id          running  auto start  name\n"
              "  0x0100000000000A01  On       yes         Alpha\n"
              "  0x0100000000000A03  Off      yes         Charlie \\x1B[2J\n"
              "  0x0100000000000A04  Off      no          Delta\n"
              "\n"
              "Static: these sysmodules need a reboot to work.\n"
              "  program id          running  auto start  name\n"
              "  0x0100000000000A02  On       no          Bravo\n"
              "\n"
              "Not listed: the other entries of /atmosphere/contents.\n"
              "  10-no-manifest    no toolbox.json\n"
              "  11-empty          toolbox.json is empty\n"
              "  12-not-json       toolbox.json is not valid JSON at byte 52 (line 1, column 52): syntax error while "
              "parsing value - invalid literal; last read: '\"requires_reboot\": tru}'\n"
              "  13-array          toolbox.json holds an array, not an object\n"
              "  14-no-tid         toolbox.json has no \"tid\" (a string)\n"
              "  15-tid-number     \"tid\" is a number, not a string\n"
              "  16-reboot-number  \"requires_reboot\" is a number, not a boolean\n"
              "  17-excluded       program 0x420000000007E51A is never listed\n"
              "  18-too-large      toolbox.json is too large: 1048577 bytes, over the limit of 1048576\n"
              "  19-unreadable     toolbox.json cannot be opened (fsFsOpenFile: 0x7CF59)\n"
              "  20-short-read     toolbox.json is not valid JSON at byte 11 (line 1, column 11): syntax error while "
              "parsing value - invalid string: control character U+0000 (NUL) must be escaped to \\u0000; last read: "
              "'\"0<U+0000>' (only 10 of its 54 bytes could be read)\n"
              "  21-\\xFF           no toolbox.json\n"
              "  22-dir-manifest   toolbox.json is a directory, not a file\n"
              "  23-pipe-manifest  toolbox.json is a named pipe, which a FAT card cannot hold: not followed\n"
              "  notes.txt         a file, not a directory: never looked at\n"
              "  24-link-out       a symbolic link out of the card: not followed\n");
}

// JSON objects compare without regard to the order of their keys, arrays element by element. What
// is pinned here is therefore the values, and the order of the modules and of the skipped entries.
TEST(Listing, JsonNamesWhatEachReasonFound) {
    ListingCard card;
    auto r = card.list({"--list", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json out = json::parse(r.out);
    // The two keys go together: true with a null error here, false with an error object for the
    // failed scan at the end of HowItEnds.
    EXPECT_EQ(out["scanned"], true);
    EXPECT_EQ(out["error"], nullptr);
    EXPECT_EQ(out["modules"], json::parse(R"([
        {"section": "dynamic", "program_id": "0x0100000000000A01", "name": "Alpha", "running": true,
         "auto_start": true, "directory": "0100000000000A01"},
        {"section": "dynamic", "program_id": "0x0100000000000A03", "name": "Charlie \u001b[2J", "running": false,
         "auto_start": true, "directory": "0100000000000A03"},
        {"section": "dynamic", "program_id": "0x0100000000000A04", "name": "Delta", "running": false,
         "auto_start": false, "directory": "0100000000000A04"},
        {"section": "static", "program_id": "0x0100000000000A02", "name": "Bravo", "running": true,
         "auto_start": false, "directory": "0100000000000A02"}])"));

    // The messages are the text's; here what the reasons name.
    json skipped = out["skipped"];
    // The loop variable is a reference, so the erase changes skipped itself. That is a copy of the
    // array, and out stays as it was parsed.
    for (json& entry : skipped) {
        EXPECT_TRUE(entry["message"].is_string()) << entry;
        entry.erase("message");
    }
    // Bytes count from 1, so an empty file fails at byte 1 with size 0. The size is what the file
    // holds, bytes_read what arrived: 52 and 52 for 12-not-json, but 54 and 10 for 20-short-read.
    // The pair tells a broken manifest from an incomplete read.
    EXPECT_EQ(skipped, json::parse(R"([
        {"directory": "10-no-manifest", "reason": "no-manifest"},
        {"directory": "11-empty", "reason": "not-json", "byte": 1, "size": 0, "bytes_read": 0},
        {"directory": "12-not-json", "reason": "not-json", "byte": 52, "size": 52, "bytes_read": 52},
        {"directory": "13-array", "reason": "not-an-object", "type": "array"},
        {"directory": "14-no-tid", "reason": "key-missing", "key": "tid", "expected": "string"},
        {"directory": "15-tid-number", "reason": "key-wrong-type", "key": "tid", "type": "number", "expected": "string"},
        {"directory": "16-reboot-number", "reason": "key-wrong-type", "key": "requires_reboot", "type": "number",
         "expected": "boolean"},
        {"directory": "17-excluded", "reason": "excluded", "program_id": "0x420000000007E51A"},
        {"directory": "18-too-large", "reason": "too-large", "size": 1048577, "limit": 1048576},
        {"directory": "19-unreadable", "reason": "unreadable", "operation": "fsFsOpenFile", "result": "0x7CF59"},
        {"directory": "20-short-read", "reason": "not-json", "byte": 11, "size": 54, "bytes_read": 10},
        {"directory": "21-\ufffd", "reason": "no-manifest"},
        {"directory": "22-dir-manifest", "reason": "manifest-is-directory"},
        {"directory": "23-pipe-manifest", "reason": "manifest-not-followed", "kind": "named-pipe",
         "through_link": false},
        {"directory": "notes.txt", "reason": "not-a-directory"},
        {"directory": "24-link-out", "reason": "not-followed", "kind": "link-out-of-card", "through_link": false}])"));
}

// The overlay's own screen on the same console lists what --list lists, in the same order.
TEST(Listing, AgreesWithTheOverlaysScan) {
    ListingCard card;
    auto r = card.list({"--list", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json out = json::parse(r.out);
    std::vector<std::string> listed;
    for (const json& module : out["modules"]) {
        // One string per module, such as "static 0x0100000000000A02 Bravo". The overlay's side is
        // brought to the same form below, so the two lists compare as plain strings.
        listed.push_back(module["section"].get<std::string>() + " " + module["program_id"].get<std::string>() + " " +
                         module["name"].get<std::string>());
    }

    // This console lives in the test's own process and gets the card, order and faults that list()
    // hands to the child process. The running program is not set, because the compared strings do
    // not contain the running state.
    nxhost::ConsoleConfig config;
    config.sdRoot = card.root();
    config.dirOrder = nxhost::DirOrder::Name;
    // Both sides build their rules from the same two constants. The results are dereferenced at
    // once, so the constants must stay rules that parse.
    config.faults = {*nxhost::parseFaultRule(UnreadableFault, nullptr), *nxhost::parseFaultRule(ShortReadFault, nullptr)};
    // The order counts: the console has to be set up from config before __appInit, libnx's start
    // hook, runs on it.
    nxhost::Kernel::get().reset(nxhost::ClockMode::Real);
    nxhost::Console::boot(config);
    __appInit();
    std::vector<std::string> shown;
    {
        // The inner block ends the life of gui before __appExit runs, so the screen is gone by the
        // time the exit hook is called.
        GuiMain gui;
        // Two passes over the same list reproduce the listing's order, dynamic first: the pass
        // with false takes Alpha, Charlie and Delta, the pass with true takes Bravo.
        for (const bool needReboot : {false, true}) {
            for (const SystemModule& m : gui.modules()) {
                if (m.needReboot != needReboot) continue;
                char id[24];
                // Sixteen digits, zero padded and in upper case, as the listing prints them. With
                // 0x and the closing NUL that makes 19 characters, which fit the buffer of 24.
                std::snprintf(id, sizeof id, "0x%016lX", m.programId);
                shown.push_back(std::string(needReboot ? "static " : "dynamic ") + id + " " + m.listItem->getText());
            }
        }
    }
    __appExit();
    EXPECT_EQ(shown, listed);
}

// The card's listings leave out what a FAT card cannot hold; --list names each, in the contents
// directory and as a module's toolbox.json, beside a module listed as ever.
TEST(Listing, WhatTheCardCannotHoldIsNamed) {
    // The words serve twice: alone as the message for an entry of the contents directory, and
    // after "toolbox.json is " for a manifest. The code names what was found and throughLink
    // whether a link led there, so pipe and link-to-pipe share the code named-pipe and differ in
    // the flag.
    struct Kind {
        const char* name;
        std::function<bool(const fs::path&, const fs::path& contents)> make;  // false: this host will not make it
        const char* words;
        const char* code;
        bool throughLink;
    };
    // The link cases return true unconditionally because create_symlink throws when it fails;
    // pipe, socket and device return false instead, which drops the case. The loop is a link to
    // its own name, so following it never reaches a file, and it is reported like the dangling
    // link.
    const Kind kinds[] = {
        {"link-out", [](const fs::path& p, const fs::path&) { fs::create_symlink("/etc", p); return true; },
         "a symbolic link out of the card: not followed", "link-out-of-card", false},
        {"link-dangling", [](const fs::path& p, const fs::path&) { fs::create_symlink("nowhere", p); return true; },
         "a symbolic link to nothing: not followed", "link-to-nothing", false},
        {"link-loop", [](const fs::path& p, const fs::path&) { fs::create_symlink(p.filename(), p); return true; },
         "a symbolic link to nothing: not followed", "link-to-nothing", false},
        {"pipe", [](const fs::path& p, const fs::path&) { return mkfifo(p.c_str(), 0644) == 0; },
         "a named pipe, which a FAT card cannot hold: not followed", "named-pipe", false},
        // To the case before, inside the card.
        {"link-to-pipe", [](const fs::path& p, const fs::path& contents) { fs::create_symlink(contents / "pipe", p); return true; },
         "a symbolic link to a named pipe, which a FAT card cannot hold: not followed", "named-pipe", true},
        {"socket",
         [](const fs::path& p, const fs::path&) {
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             // The array must hold the path and its closing NUL. Where it has 108 bytes, as on
             // Linux, a path of 107 characters fits and one of 108 is declined here, before strcpy
             // could write past the end.
             if (p.string().size() >= sizeof address.sun_path) return false;
             std::strcpy(address.sun_path, p.c_str());
             const int s = socket(AF_UNIX, SOCK_STREAM, 0);
             // It is bind that creates the socket file at the path. The test of s comes first so
             // that bind is not called with the -1 of a failed socket call.
             const bool bound = s >= 0 && bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
             // Closing the descriptor leaves the file in place, since the name of a UNIX socket
             // stays until it is unlinked. The scan still finds it.
             if (s >= 0) close(s);
             return bound;
         },
         "a socket, which a FAT card cannot hold: not followed", "socket", false},
        {"device", [](const fs::path& p, const fs::path&) { return mknod(p.c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0; },
         "a character device, which a FAT card cannot hold: not followed", "character-device", false},
    };

    testsupport::TempDir dir;
    const fs::path contents = dir.mkdir("atmosphere/contents");
    // The one complete module, which shows that the odd entries around it do not stop the scan.
    dir.write("atmosphere/contents/0100000000000001/toolbox.json", manifest("0x0100000000000001", "One", false));
    json expected = json::array();
    std::vector<json> asManifests;
    for (const Kind& kind : kinds) {
        // A host that will not make one (no right to make devices) leaves its case out.
        const fs::path manifestDir = dir.mkdir(std::string("atmosphere/contents/manifest-") + kind.name);
        // Each kind is made twice, as an entry of the contents directory and as a toolbox.json,
        // and counts only if both succeed.
        if (!kind.make(contents / kind.name, contents) || !kind.make(manifestDir / "toolbox.json", contents)) continue;
        // A brace list made only of pairs that start with a string becomes a JSON object, so this
        // appends one object with five keys.
        expected.push_back({{"directory", kind.name}, {"reason", "not-followed"}, {"message", kind.words},
                            {"kind", kind.code}, {"through_link", kind.throughLink}});
        asManifests.push_back({{"directory", manifestDir.filename().string()},
                               {"reason", "manifest-not-followed"},
                               {"message", std::string("toolbox.json is ") + kind.words},
                               {"kind", kind.code},
                               {"through_link", kind.throughLink}});
    }
    // Of the seven kinds at most one may be refused, such as the device for a user without the
    // right to make it. Without this bound a host that refused them all would compare empty lists
    // and pass.
    ASSERT_GE(asManifests.size(), 6u);
    // Order is not under test here. The listing's entries are sorted the same way below, so the
    // comparison asks only for the same objects on both sides.
    std::sort(asManifests.begin(), asManifests.end());
    std::sort(expected.begin(), expected.end());

    auto r = testsupport::runProcess(
        {VELKOR_GOLDEN_PROGRAM, "--sd", dir.path().string(), "--dir-order", "name", "--list", "--json"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const json out = json::parse(r.out);
    ASSERT_EQ(out["modules"].size(), 1u) << out;
    // The manifests' directories (the empty ones of the cases left out among them), then the contents' own.
    std::vector<json> manifests, entries;
    for (const json& entry : out["skipped"]) {
        if (entry["reason"] == "manifest-not-followed") {
            manifests.push_back(entry);
        } else if (entry["reason"] == "not-followed") {
            entries.push_back(entry);
        } else {
            EXPECT_EQ(entry["reason"], "no-manifest") << entry;
        }
    }
    std::sort(manifests.begin(), manifests.end());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(json(manifests), json(asManifests));
    EXPECT_EQ(json(entries), expected);
    EXPECT_EQ(r.err, "");
}

// The statuses tell the endings apart: 0 when the directory was read, even with nothing to show or
// cut short; 1 when the card or the directory cannot be opened; 2 when the arguments or the
// directory they name are refused; 70 when a service of the start hook fails.
TEST(Listing, HowItEnds) {
    testsupport::TempDir dir;
    const fs::path noContents = dir.mkdir("no-contents");
    const fs::path noModules = dir.mkdir("no-modules");
    dir.mkdir("no-modules/atmosphere/contents/0100000000000001");
    // The id in the manifest differs from the directory's name, and the listing shows the former:
    // 0x02 is printed as 0x0000000000000002.
    dir.write("no-modules/atmosphere/contents/0100000000000002/toolbox.json", manifest("0x02", "Two", false));
    const std::string notFound = "the folder is missing (fsFsOpenDirectory: 0x202)";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;  // the whole standard output
        std::string err;  // a part of its one line of standard error; empty: none
    };
    // In the last row the second read of the directory fails. Sorted by name, the first read gave
    // 0100000000000001, which has no manifest, so Two is not reached and "No sysmodules found!"
    // appears together with the note. The status is still 0.
    const Case cases[] = {
        {{"--list"}, 2, "", "--list needs --sd DIR"},
        {{"--list", "--sd", (dir.path() / "missing").string()}, 2, "", "does not exist"},
        {{"--json", "--sd", noModules.string()}, 2, "", "--json goes with --list"},
        {{"--list", "--sd", noContents.string()}, 1, "Scan failed! /atmosphere/contents cannot be opened: " + notFound + "\n",
         "the scan failed: /atmosphere/contents cannot be opened: " + notFound},
        // A card the user may not read answers so (root reads every card, so the result is made here).
        {{"--list", "--sd", noModules.string(), "--fail", "fsFsOpenDirectory=0x320002"}, 1,
         "Scan failed! /atmosphere/contents cannot be opened: permission denied (fsFsOpenDirectory: 0x320002)\n",
         "the scan failed: /atmosphere/contents cannot be opened: permission denied"},
        // The start hook's services, as the overlay's start would.
        {{"--list", "--sd", noModules.string(), "--fail", "setsysInitialize"}, 70, "",
         "fatal error: result 0x0007CF59"},
        {{"--list", "--sd", noModules.string(), "--fail", "fsOpenSdCardFileSystem=0xFA202"}, 1,
         "Scan failed! the SD card cannot be opened: no SD card is inserted (fsOpenSdCardFileSystem: 0xFA202)\n",
         "the scan failed: the SD card cannot be opened: no SD card is inserted"},
        {{"--list", "--sd", noModules.string()}, 0,
         "Dynamic: these sysmodules can be toggled at any time.\n"
         "  program id          running  auto start  name\n"
         "  0x0000000000000002  Off      no          Two\n\n"
         "Static: these sysmodules need a reboot to work.\n"
         "  none\n\n"
         "Not listed: the other entries of /atmosphere/contents.\n"
         "  0100000000000001  no toolbox.json\n",
         ""},
        {{"--list", "--sd", noModules.string(), "--fail", "fsDirRead@2"}, 0,
         "No sysmodules found!\n\nNot listed: the other entries of /atmosphere/contents.\n"
         "  0100000000000001  no toolbox.json\n\n"
         "Note: the listing of /atmosphere/contents ended early (fsDirRead: 0x7CF59): later entries are not seen.\n",
         ""},
    };
    for (const Case& c : cases) {
        // The fixed part leaves out --sd, so that a case can omit it or name its own directory.
        std::vector<std::string> args = {VELKOR_GOLDEN_PROGRAM, "--dir-order", "name"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = testsupport::runProcess(args, dir.path());
        const std::string what = c.args.back();
        EXPECT_EQ(r.status, c.status) << what << "\n" << r.err;
        // For status 2 the out column is left empty and not compared. The other endings must match
        // in full.
        if (c.status != 2) {
            EXPECT_EQ(r.out, c.out) << what;
        }
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "") << what;
        } else {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << what << "\n" << r.err;
            // One newline means a single line. Refused command lines are exempt from this count.
            if (c.status != 2) {
                EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << what << "\n" << r.err;
            }
        }
    }

    // A failed scan in JSON: nothing listed, and why.
    auto r = testsupport::runProcess({VELKOR_GOLDEN_PROGRAM, "--list", "--json", "--sd", noContents.string()}, dir.path());
    EXPECT_EQ(r.status, 1);
    // The delimiter j is needed because the message ends in a parenthesis followed by a quote,
    // which would close a plain raw string early. Even after a failure both lists are present and
    // empty, so a reader finds the same keys as after a scan.
    EXPECT_EQ(json::parse(r.out), json::parse(R"j({"scanned": false,
        "error": {"operation": "fsFsOpenDirectory", "result": "0x202",
                  "message": "/atmosphere/contents cannot be opened: the folder is missing (fsFsOpenDirectory: 0x202)"},
        "modules": [], "skipped": []})j"));
}

}  // namespace
