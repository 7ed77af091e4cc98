// The overlay's screens as the user sees them, and the demo from start to
// end: velkor runs headless on a card built here, and its screenshots are
// compared with their goldens exactly. Each run is made once for each way
// the renderer draws, and every frame presented must be the same in all.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "golden.hpp"
#include "manifest_text.hpp"
#include "process.hpp"
#include "redraws.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

using testsupport::manifest;

/** A run of velkor in a directory of its own: the card in "card", screenshots in "out". */
class VelkorRun {
public:
    VelkorRun() {
        fs::create_directories(card());
        fs::create_directories(out());
    }
    fs::path card() const { return m_dir.path() / "card"; }
    fs::path out() const { return m_dir.path() / "out"; }

    void write(const std::string& rel, const std::string& content = {}) const {
        m_dir.write("card/" + rel, content);
    }
    /** A module directory with its manifest, code to launch and, if asked, the boot2 flag. */
    void module(const std::string& id, const std::string& name, bool reboot, bool flag) const {
        write("atmosphere/contents/" + id + "/toolbox.json", manifest("0x" + id, name, reboot));
        write("atmosphere/contents/" + id + "/exefs.nsp");
        if (flag) write("atmosphere/contents/" + id + "/flags/boot2.flag");
    }

    testsupport::ProcessResult run(const std::string& script, const std::vector<std::string>& extra = {}) const {
        const fs::path file = m_dir.write("script.txt", script);
        std::vector<std::string> args = {VELKOR_GOLDEN_PROGRAM, "--headless", "--script", file.string(), "--sd",
                                         card().string(), "--dir-order", "name", "--out", out().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return testsupport::runEveryRedraw(args, card(), m_dir.path());
    }

    nxhost::Image image(const std::string& name) const { return testsupport::readImage(out() / name); }

private:
    testsupport::TempDir m_dir;
};

// Opens the overlay and waits until the fade is over and the values are in.
const std::string Open = "wait 100 ms\ncombo\nwait 30 frames\n";

TEST(Screens, MainScreenWithBothSections) {
    VelkorRun run;
    run.module("0100000000000A01", "Running With Auto-start", false, true);
    run.module("0100000000000A02", "Stopped Without Auto-start", false, false);
    run.module("0100000000000A03", "A Module Name Far Too Long For Its Row", false, false);
    run.module("0100000000000B01", "Static With Auto-start", true, true);
    run.module("0100000000000B02", "Static Without", true, false);
    // The long name is focused; a screenshot before its marquee starts, and one while it runs.
    auto r = run.run(Open + "press DDOWN\npress DDOWN\nwait 10 frames\nscreenshot main.png\nwait 120 frames\n"
                            "screenshot marquee.png\n");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_TRUE(testsupport::matchesGolden("screens", "main", run.image("main.png")));
    EXPECT_TRUE(testsupport::matchesGolden("screens", "main_marquee", run.image("marquee.png")));
    EXPECT_TRUE(testsupport::matchesGolden("screens", "main_screen", run.image("main.screen.png")));
}

// Names holding line breaks and other control characters stay in their rows, each drawn as a
// space: in the row, in its shortened text and in its marquee (focused, then moving).
TEST(Screens, ControlCharactersInNamesStayInTheirRows) {
    VelkorRun run;
    run.module("0100000000000A01", "Line\\nbreak", false, true);
    run.module("0100000000000A02", "Carriage\\rreturn and\\ttab", false, false);
    run.module("0100000000000A03", "Bell\\u0007, escape\\u001b, next line\\u0085", false, false);
    run.module("0100000000000A04", "A long name\\nwith a break, a\\ttab and a\\rreturn", false, false);
    run.module("0100000000000B01", "Static\\n\\n\\nthree breaks", true, false);
    auto r = run.run(Open + "screenshot controls.png\npress DDOWN\npress DDOWN\npress DDOWN\nwait 150 frames\n"
                            "screenshot marquee.png\n");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_TRUE(testsupport::matchesGolden("screens", "control_characters", run.image("controls.png")));
    EXPECT_TRUE(testsupport::matchesGolden("screens", "control_characters_marquee", run.image("marquee.png")));
}

// A name of 100 KB scrolls through its first 2,048 pixels, then an ellipsis and the gap, then
// starts again: the picture as the ellipsis passes.
TEST(Screens, AHugeNameScrollsThroughItsFirstPartThenAnEllipsis) {
    VelkorRun run;
    std::string huge;
    while (huge.size() < 100000) huge += "Extended controller profiles with per-game button layouts; ";
    run.module("0100000000000A01", huge, false, true);
    run.module("0100000000000A02", "Gyro Remapper", false, false);
    // Focused as the panel opens; the marquee waits 91 frames, then moves a pixel a frame.
    auto r = run.run(Open + "screenshot huge.png\nwait 2080 frames\nscreenshot ellipsis.png\n");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_TRUE(testsupport::matchesGolden("screens", "huge_name", run.image("huge.png")));
    EXPECT_TRUE(testsupport::matchesGolden("screens", "huge_name_ellipsis", run.image("ellipsis.png")));
}

// A name in Japanese kana and kanji, Simplified-only and Traditional-only Chinese and Hangul
// under each language: what the standard and the local font lack comes from the other shared
// fonts, not the missing-glyph shape.
class MixedScripts : public ::testing::TestWithParam<const char*> {};

TEST_P(MixedScripts, EveryScriptIsDrawnUnderEveryLanguage) {
    VelkorRun run;
    // ゲーム設定 (kana, kanji), 汉语 (Simplified only), 說明 (說 Traditional only), 한국어
    run.module("0100000000000A01",
               "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0\xE8\xA8\xAD\xE5\xAE\x9A \xE6\xB1\x89\xE8\xAF\xAD "
               "\xE8\xAA\xAA\xE6\x98\x8E \xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4",
               false, true);
    auto r = run.run(Open + "screenshot s.png\n", {"--lang", GetParam()});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_TRUE(testsupport::matchesGolden("screens", std::string("mixed_scripts_") + GetParam(), run.image("s.png")));
}

INSTANTIATE_TEST_SUITE_P(Languages, MixedScripts, ::testing::Values("en-US", "ja", "zh-CN", "zh-TW", "ko"),
                         [](const auto& paramInfo) {
                             std::string n = paramInfo.param;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

struct MessageCase {
    const char* name;
    const char* golden;
    bool dynamic;
    bool statics;
    bool contents;
};

class Screen : public ::testing::TestWithParam<MessageCase> {};

TEST_P(Screen, Matches) {
    const MessageCase& c = GetParam();
    VelkorRun run;
    if (c.contents) run.write("atmosphere/contents/0100ABCD12340000/romfs/readme.txt", "no manifest here");
    if (c.dynamic) {
        run.module("0100000000000A01", "Only Dynamic One", false, true);
        run.module("0100000000000A02", "Only Dynamic Two", false, false);
    }
    if (c.statics) run.module("0100000000000B01", "Only Static", true, false);
    auto r = run.run(Open + "screenshot s.png\n");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_TRUE(testsupport::matchesGolden("screens", c.golden, run.image("s.png")));
}

INSTANTIATE_TEST_SUITE_P(
    Catalogues, Screen,
    ::testing::Values(MessageCase{"OnlyDynamic", "only_dynamic", true, false, true},
                      MessageCase{"OnlyStatic", "only_static", false, true, true},
                      MessageCase{"NoModules", "no_modules", false, false, true},
                      MessageCase{"ScanFailed", "scan_failed", false, false, false}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Lists long enough that the scroll bar keeps its shortest length, at the top, with a module in the
// middle focused, and at the end, the offset settled each time; the card comes from tools/generate-card.
class LongList : public ::testing::TestWithParam<int> {};

TEST_P(LongList, ScrollBarStaysInItsTrack) {
    const int modules = GetParam();
    VelkorRun run;
    const auto made = testsupport::runProcess(
        {VELKOR_SOURCE_DIR "/tools/generate-card", std::to_string(modules), run.card().string()}, run.card());
    ASSERT_EQ(made.status, 0) << made.err;

    // Held, the d-pad moves the focus every fourth frame after the first 20; at the end it stays.
    const int middle = 20 + 4 * (modules / 2);
    const auto moveFor = [](int frames) {
        return "hold DDOWN\nwait " + std::to_string(frames) + " frames\nrelease DDOWN\nwait 150 frames\n";
    };
    const auto r = run.run(Open + "screenshot top.png\n" + moveFor(middle) + "screenshot middle.png\n" +
                           moveFor(middle + 40) + "screenshot end.png\n");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    const std::string name = "long_list_" + std::to_string(modules);
    for (const char* shot : {"top", "middle", "end"}) {
        EXPECT_TRUE(testsupport::matchesGolden("screens", name + "_" + shot, run.image(std::string(shot) + ".png")));
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, LongList, ::testing::Values(80, 200),
                         [](const auto& paramInfo) { return std::to_string(paramInfo.param); });

// A command that fails says why under its row's status, until a key is pressed or three seconds
// pass: the start refused by the process manager, the module limit reached, the flag's path not
// writable, the stop refused.
struct FailureCase {
    const char* name;
    std::vector<std::string> options;
    const char* keys;
};

class FailureNote : public ::testing::TestWithParam<FailureCase> {};

/** Two dynamic modules, the first running and starting at boot, and a static one. */
void failureCard(const VelkorRun& run) {
    run.module("0100000000000A01", "Running With Auto-start", false, true);
    run.module("0100000000000A02", "Stopped Without Auto-start", false, false);
    run.module("0100000000000B01", "Static Without", true, false);
}

TEST_P(FailureNote, ShowsUnderTheStatus) {
    const FailureCase& c = GetParam();
    VelkorRun run;
    failureCard(run);
    auto r = run.run(Open + c.keys + "wait 25 frames\nscreenshot s.png\n", c.options);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_TRUE(testsupport::matchesGolden("screens", std::string("failure_note_") + c.name, run.image("s.png")));
}

// A on the second module, stopped and without its flag.
const char* const StartSecond = "press DDOWN\nwait 5 frames\npress A\n";

INSTANTIATE_TEST_SUITE_P(
    Kinds, FailureNote,
    ::testing::Values(
        FailureCase{"pm_refuses", {"--fail", "pmshellLaunchProgram"}, StartSecond},
        FailureCase{"module_limit", {"--module-limit", "0"}, StartSecond},
        // The flag's creation refused as a write-protected card refuses it.
        FailureCase{"flag_read_only", {"--fail", "fsFsCreateFile:*/boot2.flag=0x320002"},
                    "press DDOWN\nwait 5 frames\npress Y\n"},
        FailureCase{"stop_refused", {"--fail", "pmshellTerminateProgram"}, "press A\n"}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST(FailureNoteGoes, AfterThreeSeconds) {
    VelkorRun run;
    failureCard(run);
    // Shown from the frame after the command: a tenth of a second before its three seconds are
    // up, and a tenth after.
    auto r = run.run(Open + StartSecond +
                         "wait 170 frames\nscreenshot late.png\nwait 12 frames\nscreenshot gone.png\n",
                     {"--fail", "pmshellLaunchProgram"});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_TRUE(testsupport::matchesGolden("screens", "failure_note_late", run.image("late.png")));
    EXPECT_TRUE(testsupport::matchesGolden("screens", "failure_note_gone", run.image("gone.png")));
}

// The note takes only pixels its row leaves blank, under a scrolled list's marquee with descenders:
// a failed start (which leaves the status as it was) against X pressed instead, frame for frame.
TEST(FailureNoteGoes, OnlyWhereItsRowIsBlank) {
    auto shot = [](const char* key) {
        VelkorRun run;
        for (int i = 0; i < 8; i++) {
            run.module("0100000000000A0" + std::to_string(i), "Module " + std::to_string(i), false, false);
        }
        run.module("0100000000000A08", "Quirky jumping gyro: typography, gyp and jig qualifying pegs", false, false);
        auto r = run.run(Open + "hold DDOWN\nwait 52 frames\nrelease DDOWN\nwait 150 frames\npress " + key +
                             "\nwait 40 frames\nscreenshot s.png\n",
                         {"--fail", "pmshellLaunchProgram", "--fail", "fsFsCreateFile"});
        EXPECT_EQ(r.status, 0) << r.err << r.out;
        return run.image("s.png");
    };
    const nxhost::Image failed = shot("A");
    const nxhost::Image plain = shot("X");
    ASSERT_EQ(failed.width, plain.width);
    ASSERT_EQ(failed.height, plain.height);

    int changed = 0;
    for (u32 y = 0; y < plain.height; y++) {
        for (u32 x = 0; x < plain.width; x++) {
            if (std::equal(failed.at(x, y), failed.at(x, y) + 4, plain.at(x, y))) continue;
            changed++;
            // The row's own background at its left edge, beside the text.
            ASSERT_TRUE(std::equal(plain.at(x, y), plain.at(x, y) + 4, plain.at(36, y)))
                << "the note drew over the row's texts at (" << x << ", " << y << ")";
        }
    }
    EXPECT_GT(changed, 0) << "no note";
}

/** Every file below @p root, relative, for comparing cards. */
std::vector<std::string> files(const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(Demo, RunsHeadlessFromStartToEnd) {
    VelkorRun run;
    fs::remove_all(run.card());
    fs::copy(fs::path(VELKOR_SOURCE_DIR) / "assets/demo-card", run.card(), fs::copy_options::recursive);
    const std::string script = testsupport::readHostFile(fs::path(VELKOR_SOURCE_DIR) / "assets/demo/demo.script");

    auto r = run.run(script);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_NE(r.out.find("10 assertions passed"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("the program ended with status 0"), std::string::npos) << r.out;

    // The card afterwards: auto-start set for the helper's program and for the
    // module that could not start, cleared for the static logger.
    std::vector<std::string> expected = files(fs::path(VELKOR_SOURCE_DIR) / "assets/demo-card");
    expected.push_back("atmosphere/contents/0100000000BADA55/flags/boot2.flag");
    expected.push_back("atmosphere/contents/420000000000BEEF/flags/boot2.flag");
    std::erase(expected, "atmosphere/contents/010000000000DA7A/flags/boot2.flag");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files(run.card()), expected);

    for (const char* shot :
         {"01-opened", "02-started", "03-auto-start", "04-long-name", "05-failed-start", "06-static-module"}) {
        EXPECT_TRUE(
            testsupport::matchesGolden("screens", std::string("demo_") + shot, run.image(std::string(shot) + ".png")));
    }
    EXPECT_TRUE(
        testsupport::matchesGolden("screens", "demo_06-static-module_screen", run.image("06-static-module.screen.png")));
}

}  // namespace
