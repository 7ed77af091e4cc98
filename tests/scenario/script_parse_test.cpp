// The script language: what each line becomes, and errors that name their line.
#include <switch.h>

#include <gtest/gtest.h>

#include "velkorhost/script_parser.hpp"

namespace {

using velkorhost::parseScript;
using Kind = velkorhost::ScriptStep::Kind;

// Parses a single line for the tests below. It uses EXPECT and ADD_FAILURE because the fatal
// ASSERT macros need a function that returns void; on a failure it hands back an empty step, so
// the caller's checks go on and may fail as well. The step is returned by value, as the parsed
// script ends with this call.
velkorhost::ScriptStep only(const std::string& line) {
    auto parsed = parseScript(line + "\n", "s.txt");
    EXPECT_TRUE(parsed.script) << line << ": " << parsed.error;
    // The order matters: steps may be read only once the script is known to be there. A line that
    // fails to parse therefore reports two failures, the parser's error and this one.
    if (!parsed.script || parsed.script->steps.size() != 1) {
        ADD_FAILURE() << line << " did not give exactly one step";
        return {};
    }
    return parsed.script->steps[0];
}

TEST(ScriptParse, ButtonsHaveTheKeyTableMasks) {
    struct Case {
        const char* line;
        // Compared as a whole mask, so a surplus bit fails as well as a missing one. "L+DDOWN+RS",
        // for example, is 0x40 | 0x8000 | 0x20 = 0x8060.
        u64 buttons;
        // Stick directions have a field of their own: "release A LS_LEFT RS_DOWN" leaves just 0x1
        // in buttons and puts both directions here.
        u64 stickDirections;
    };
    const Case cases[] = {
        {"press L R ZL ZR", 0x40 | 0x80 | 0x100 | 0x200, 0},
        {"press SL", 0x5000000, 0},  // both controller halves' SL
        {"press SR", 0xA000000, 0},
        {"press DLEFT DUP DRIGHT DDOWN", 0xF000, 0},
        {"press A B X Y LS RS", 0x3F, 0},
        {"press MINUS PLUS", 0xC00, 0},
        {"PRESS ddown Rs", 0x8020, 0},  // keywords and names ignore case
        {"hold L+DDOWN+RS", 0x8060, 0},  // joined as in the combo setting
        {"release A LS_LEFT RS_DOWN", 0x1, HidNpadButton_StickLLeft | HidNpadButton_StickRDown},
        {"press ls_up ls_right rs_left rs_up", 0,
         HidNpadButton_StickLUp | HidNpadButton_StickLRight | HidNpadButton_StickRLeft | HidNpadButton_StickRUp},
    };
    for (const Case& c : cases) {
        const auto step = only(c.line);
        EXPECT_EQ(step.set.buttons, c.buttons) << c.line;
        EXPECT_EQ(step.set.stickDirections, c.stickDirections) << c.line;
    }
}

// Checks only which kind a line becomes. Waits in ms and in s share WaitNs, as both are turned
// into nanoseconds, while "wait end" has its own kind, and so has "release all", where "all" is
// not a button name. The stick and tap lines use extreme values that must still be accepted.
TEST(ScriptParse, EveryCommand) {
    struct Case {
        const char* line;
        Kind kind;
    };
    const Case cases[] = {
        {"press A", Kind::Press},
        {"hold A", Kind::Hold},
        {"release A", Kind::Release},
        {"release all", Kind::ReleaseAll},
        {"stick left -32767 32767", Kind::Stick},
        {"tap 1279 719", Kind::Tap},
        {"home", Kind::Home},
        {"power", Kind::Power},
        {"combo", Kind::Combo},
        {"heap", Kind::Heap},
        {"wait 3 frames", Kind::WaitFrames},
        {"wait 20 ms", Kind::WaitNs},
        {"wait 2 s", Kind::WaitNs},
        {"wait END 2 s", Kind::WaitEnd},
        {"screenshot shots/open.png", Kind::Screenshot},
        {"assert exists /atmosphere/contents", Kind::AssertExists},
        {"assert absent /x", Kind::AssertAbsent},
        {"assert running 0100000000000F12", Kind::AssertRunning},
        {"assert stopped 0x420000000000000B", Kind::AssertStopped},
        {"assert input home permitted", Kind::AssertInput},
        {"assert frames >= 10", Kind::AssertFrames},
    };
    for (const Case& c : cases) EXPECT_EQ(only(c.line).kind, c.kind) << c.line;
}

TEST(ScriptParse, Arguments) {
    EXPECT_EQ(only("wait 3 frames").count, 3u);
    // Frames are counted as they stand, but times become nanoseconds: 20 ms is 20 x 1,000,000, and
    // 2 s is 2 x 1,000,000,000.
    EXPECT_EQ(only("wait 20 ms").count, 20'000'000u);
    EXPECT_EQ(only("wait 2 s").count, 2'000'000'000u);
    EXPECT_EQ(only("wait end 30 S").count, 30'000'000'000u);
    // The duration is also kept as text, with the unit in lower case even though the script wrote
    // "S".
    EXPECT_EQ(only("wait end 30 S").text, "30 s");
    EXPECT_EQ(only("wait end 250 ms").count, 250'000'000u);

    const auto stick = only("stick right 100 -200");
    // The right stick is number 1. The axes are signed, and the values pass through unscaled.
    EXPECT_EQ(stick.stick, 1u);
    EXPECT_EQ(stick.x, 100);
    EXPECT_EQ(stick.y, -200);

    // Program ids are read as hexadecimal, with or without the 0x prefix.
    EXPECT_EQ(only("assert running 0100000000000F12").id, 0x0100000000000F12u);
    // Card paths run to the end of the line and may hold blanks.
    EXPECT_EQ(only("assert exists /config/my overlay/a b.ini   # a comment").text, "/config/my overlay/a b.ini");

    const auto app = only("assert input app blocked");
    EXPECT_EQ(app.subject, velkorhost::InputSubject::Application);
    EXPECT_FALSE(app.permitted);
    // A number in place of home or app selects a process by its id: 0x51 is 81, the home menu's
    // process in the runner's messages.
    const auto aruid = only("assert input 0x51 permitted");
    EXPECT_EQ(aruid.subject, velkorhost::InputSubject::Aruid);
    EXPECT_EQ(aruid.id, 0x51u);
    // Zero is a number like the others here, and must not be taken for a missing or unreadable
    // one.
    EXPECT_EQ(only("assert input 0 permitted").id, 0u);

    EXPECT_EQ(only("assert frames < 4").comparison, velkorhost::Comparison::Less);
    EXPECT_EQ(only("assert frames == 4").comparison, velkorhost::Comparison::Equal);
}

TEST(ScriptParse, CommentsAndBlankLinesKeepLineNumbers) {
    auto parsed = parseScript("# a script\n\n   \npress A # hold and let go\r\n\t# indented comment\nwait 1 s", "s");
    ASSERT_TRUE(parsed.script) << parsed.error;
    ASSERT_EQ(parsed.script->steps.size(), 2u);
    EXPECT_EQ(parsed.script->steps[0].line, 4);
    EXPECT_EQ(parsed.script->steps[1].line, 6);
}

TEST(ScriptParse, ErrorsNameFileAndLine) {
    struct Case {
        const char* script;
        const char* error;  // the whole message's start
    };
    // Several entries sit just past a limit: 1280 and 720 are one beyond the last point a tap may
    // have, and 90000 s exceeds the 86400 of a day. The touch entries show that the parser
    // remembers over the lines whether the finger is down, so a wrong order is refused before the
    // program starts. A frame count suits a plain wait but not "wait end", which takes a time.
    const Case cases[] = {
        {"press A\npress DWON\n", "s.txt:2: unknown button 'DWON'"},
        {"press L+\n", "s.txt:1: missing button name in 'L+'"},
        {"press\n", "s.txt:1: press needs at least one button"},
        {"jump 3\n", "s.txt:1: unknown command 'jump'"},
        {"\n\nwait 3\n", "s.txt:3: expected: wait N frames"},
        {"wait -3 ms\n", "s.txt:1: wait: bad number '-3'"},
        {"wait end 3\n", "s.txt:1: expected: wait end N ms"},
        {"wait end 3 frames\n", "s.txt:1: wait end: 'frames' is neither ms nor s"},
        {"wait end 90000 s\n", "s.txt:1: wait: '90000' s is longer than a day"},
        {"wait 3.5 s\n", "s.txt:1: wait: bad number '3.5'"},
        {"wait 3 minutes\n", "s.txt:1: wait: unknown unit 'minutes'"},
        {"wait 90000 s\n", "s.txt:1: wait: '90000' s is longer than a day"},
        {"stick up 0 0\n", "s.txt:1: stick: 'up' is neither left nor right"},
        {"stick left 40000 0\n", "s.txt:1: stick: bad x '40000'"},
        {"tap 1280 10\n", "s.txt:1: tap: bad x '1280'"},
        {"tap 10 720\n", "s.txt:1: tap: bad y '720'"},
        {"touch move 1 1\n", "s.txt:1: touch move: no finger is down"},
        {"touch up\n", "s.txt:1: touch up: no finger is down"},
        {"touch down 1 1\ntouch down 2 2\n", "s.txt:2: touch down: the finger is down already"},
        {"touch down 1 1\ntap 2 2\n", "s.txt:2: tap: the finger is down"},
        {"home now\n", "s.txt:1: home takes nothing after it"},
        {"screenshot open.jpg\n", "s.txt:1: screenshot: 'open.jpg' does not end in .png"},
        {"screenshot /tmp/open.png\n", "s.txt:1: screenshot: '/tmp/open.png' must be relative"},
        {"screenshot ../open.png\n", "s.txt:1: screenshot: '../open.png' leaves the output directory"},
        {"assert exists\n", "s.txt:1: assert exists needs a card path"},
        {"assert exists config.ini\n", "s.txt:1: assert exists: 'config.ini' is not a card path"},
        {"assert running xyz\n", "s.txt:1: assert running: 'xyz' is not a program id"},
        {"assert running 0100000000000F12 extra\n", "s.txt:1: expected: assert running|stopped PROGRAM_ID"},
        {"assert input game blocked\n", "s.txt:1: assert input: 'game' is neither home, app nor a number"},
        {"assert input home open\n", "s.txt:1: assert input: 'open' is neither permitted nor blocked"},
        {"assert frames = 3\n", "s.txt:1: assert frames: unknown comparison '='"},
        {"assert frames >= many\n", "s.txt:1: assert frames: bad number 'many'"},
        {"assert visible\n", "s.txt:1: assert: unknown condition 'visible'"},
    };
    for (const Case& c : cases) {
        auto parsed = parseScript(c.script, "s.txt");
        EXPECT_FALSE(parsed.script) << c.script;
        // With 0 as its start, rfind can match only at the very beginning, so this tests for a
        // prefix and leaves the rest of the message free to change.
        EXPECT_EQ(parsed.error.rfind(c.error, 0), 0u) << "script: " << c.script << "\nerror:  " << parsed.error;
    }
}

// A message quoted a token whole: one of 10 MB made 10.5 MB of standard error.
TEST(ScriptParse, ALongTokenIsQuotedByItsStart) {
    // 10 << 20 is 10 x 1,048,576 = 10485760 bytes, the size that the messages below have to state.
    const std::string huge(10 << 20, 'x');
    // A long token is quoted by its first 40 bytes, with the full size after it. Exactly 40 bytes
    // still go whole, without dots or a size.
    const std::string start = "'" + std::string(40, 'x') + "...' (10485760 bytes)";
    const std::string exactly40(40, 'x');
    // A cut inside a character would leave half of it: the character goes whole or not at all.
    const std::string wide = std::string(39, 'x') + "\xE3\x81\x82" + std::string(10, 'x');
    // The fields are std::string, not const char* as in the other tables, because the entries are
    // joined at run time; a pointer into such a temporary would dangle.
    struct Case {
        std::string script;
        std::string error;  // the whole message
    };
    // In the last entry the token has 39 + 3 + 10 = 52 bytes, and byte 40 is the first of a
    // character of three. The cut therefore falls back to 39. In the path entry the leading x
    // counts too, hence 10485761.
    const Case cases[] = {
        {huge + "\n", "s.txt:1: unknown command " + start +
                          " (press, hold, release, stick, touch, tap, home, power, combo, wait, screenshot, assert, heap)"},
        {"wait " + huge + " ms\n", "s.txt:1: wait: bad number " + start},
        {"assert exists x" + huge + "\n",
         "s.txt:1: assert exists: 'x" + std::string(39, 'x') + "...' (10485761 bytes) is not a card path (they start with /)"},
        {"press " + exactly40 + "\n", "s.txt:1: unknown button '" + exactly40 + "' (buttons: "},
        {"press " + wide + "\n", "s.txt:1: unknown button '" + std::string(39, 'x') + "...' (52 bytes)"},
    };
    for (const Case& c : cases) {
        auto parsed = parseScript(c.script, "s.txt");
        // The script is not added to the failure text as in the other tests, since that would
        // print 10 MB.
        EXPECT_FALSE(parsed.script);
        // Compares only as much of the message as the entry gives, which lets "(buttons: " stand
        // for the list behind it. A shorter message fails too.
        EXPECT_EQ(parsed.error.substr(0, c.error.size()), c.error);
        // Bounds what the comparison above leaves out, so that the long token cannot turn up again
        // later in the message.
        EXPECT_LT(parsed.error.size(), 400u);
    }
}

// A file that cannot be read is reported like a parse error, with no script and a message in
// error. There is no line to name, so the message starts with the reason and the path instead of a
// file and line.
TEST(ScriptParse, UnreadableFile) {
    auto parsed = velkorhost::loadScript("/nonexistent/script.txt");
    EXPECT_FALSE(parsed.script);
    EXPECT_EQ(parsed.error.rfind("cannot read the script /nonexistent/script.txt", 0), 0u) << parsed.error;
}

}  // namespace
