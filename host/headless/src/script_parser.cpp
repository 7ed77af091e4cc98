// Headless scripts read into steps: one command a line (input, waits, screenshots, checks), each
// error naming its file and line.
//
// Index: words and quoting; the command record; buttons and touch points; each command's reader;
// the assert conditions and the command table; the whole script; button names for messages.
#include "velkorhost/script_parser.hpp"

#include <strings.h>

#include <orvo.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "nxhost/numbers.hpp"
#include "velkorhost/options.hpp"

namespace velkorhost {

namespace {

/** The stick directions a script can hold; they push the stick fully over rather than set a bit. */
struct StickName {
    // A mask kept in ButtonSet::stickDirections, apart from the plain buttons, so that a pushed
    // stick can be told from a pressed key.
    u64 bit;
    const char* name;
};

// One table serves reading, the list of names in error messages and buttonNames, so a name added
// here is known in all three places.
constexpr std::array<StickName, 8> STICK_NAMES = {{
    {HidNpadButton_StickLLeft, "LS_LEFT"},
    {HidNpadButton_StickLUp, "LS_UP"},
    {HidNpadButton_StickLRight, "LS_RIGHT"},
    {HidNpadButton_StickLDown, "LS_DOWN"},
    {HidNpadButton_StickRLeft, "RS_LEFT"},
    {HidNpadButton_StickRUp, "RS_UP"},
    {HidNpadButton_StickRRight, "RS_RIGHT"},
    {HidNpadButton_StickRDown, "RS_DOWN"},
}};

constexpr u64 MaxWaitNs = 24ULL * 3600 * 1'000'000'000;  // a day; longer is a typo
// A frame is kept as the fraction 1,000,000,000 / 60 ns, since 16,666,666.67 ns has no exact whole
// number.
constexpr u64 FrameNsNum = 1'000'000'000, FrameNsDen = 60;

// Lowers single bytes. The cast to unsigned char is needed because tolower is undefined for
// negative values, which a byte of a UTF-8 character can be where char is signed.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The result is a view into the same characters, not a copy, and is empty when the input is all
// blanks.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

/** The line without its comment: '#' at the start or after a blank begins one. */
std::string_view withoutComment(std::string_view line) {
    for (size_t i = 0; i < line.size(); i++) {
        // The blank before '#' matters: "tap 10 20 # menu" is cut to "tap 10 20 ", while "/a#b"
        // stays whole. A path with a blank followed by '#' is cut there, as there is no way to
        // escape it.
        if (line[i] == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(line[i - 1])))) {
            return line.substr(0, i);
        }
    }
    return line;
}

// Splits at runs of blanks. The words are slices of the line, which must outlive them, and restOf
// relies on that. A carriage return counts as a blank, so lines ending in CR LF read the same.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) i++;
        const size_t start = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) i++;
        // After trailing blanks the scan reaches the end with i equal to start; without this test
        // the line would gain an empty last word.
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

/** One line with words, as a command's reader sees it. */
struct Line {
    std::string_view text;  ///< without its comment
    // Slices of text, in order; word 0 is the command itself, so argument counts in the readers
    // include it.
    std::vector<std::string_view> words;
    /** The finger's state carries over so that touch steps come in a sensible order. */
    bool* fingerDown;
};

// Declared ahead because the reader type below takes it. A reader fills in the step and returns an
// empty string, or returns the reason it could not; parseScript puts the file and line before that
// reason.
struct ScriptCommand;
using CommandReader = std::string (*)(const ScriptCommand& command, const Line& line, ScriptStep* step);

/** A word that begins a line, the forms it takes as "expected:" writes them, and its reader. */
struct ScriptCommand {
    // Must be in lower case, since readLine lowers the typed word before comparing.
    const char* word;
    const char* forms;
    CommandReader read;
};

/** The words of @p table, joined for a message: "a, b, c" or, with @p lastJoin " or ", "a, b or c". */
template <class Entry, size_t N>
std::string wordList(const std::array<Entry, N>& table, const char* lastJoin = ", ") {
    std::string out;
    // The first word gets no separator and the last one gets lastJoin, so the conditions read
    // "exists, absent, running, stopped, input or frames".
    for (size_t i = 0; i < N; i++) out += std::string(i == 0 ? "" : i + 1 == N ? lastJoin : ", ") + table[i].word;
    return out;
}

bool parseUnsigned(std::string_view s, u64* out) { return nxhost::parseDigits(s, out); }

/** A stick's position may carry a plus as well as a minus. */
bool parseSigned(std::string_view s, s64* out) {
    // The digit parser is given the rest without the plus, so "+200" and "200" give the same
    // position.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    return nxhost::parseDigits(s, out);
}

/** Tokens longer than this are quoted by their start and their length: a message is one line to read. */
constexpr size_t QuotedPrefix = 40;

// Quotes a token for a message. Up to 40 bytes it is shown whole; a longer one is cut and its full
// size in bytes follows.
std::string inQuotes(std::string_view s) {
    if (s.size() <= QuotedPrefix) return "'" + std::string(s) + "'";
    // Index 40 exists because the token is longer than that. If a three-byte character starts at
    // byte 39, byte 40 is a continuation byte, so the cut moves back to 39 and the character is
    // left out whole.
    size_t cut = QuotedPrefix;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) cut--;  // not inside a UTF-8 character
    return "'" + std::string(s.substr(0, cut)) + "...' (" + std::to_string(s.size()) + " bytes)";
}

std::string allButtonNames() {
    std::string out = orvo::hlp::keysToComboString(orvo::hlp::allKeyCodes());
    // The framework joins names with '+', which in a list of choices would look like one
    // combination; blanks set them apart.
    std::replace(out.begin(), out.end(), '+', ' ');
    for (const StickName& stick : STICK_NAMES) out += std::string(" ") + stick.name;
    return out;
}

/** Adds the buttons of one word, which may join several names with '+'. */
std::string addButtons(std::string_view word, ButtonSet* set) {
    // A word such as "A+LS_UP" sets a bit in buttons and another in stickDirections. Bits are
    // added with OR, so repeating a name changes nothing. On an error the names before it are
    // already in the set, which does no harm because parseScript drops the step.
    for (const std::string& name : orvo::hlp::split(std::string(word), '+')) {
        if (name.empty()) return "missing button name in " + inQuotes(word);
        bool found = false;
        // The framework's own names and masks, those of the combo setting.
        if (const u64 key = orvo::hlp::stringToKeyCode(name); key != 0) {
            set->buttons |= key;
            found = true;
        }
        // The framework's names come first, and a stick name is tried when they give no key. These
        // names match in any case, so "ls_up" works.
        for (const StickName& stick : STICK_NAMES) {
            if (!found && strcasecmp(name.c_str(), stick.name) == 0) {
                set->stickDirections |= stick.bit;
                found = true;
            }
        }
        if (!found) return "unknown button " + inQuotes(name) + " (buttons: " + allButtonNames() + ")";
    }
    return {};
}

// Shared by press, hold and release. Word 0 is the command and names itself in the message; the
// words after it all add to one set, so "press A B" and "press A+B" give the same step.
std::string parseButtons(const std::vector<std::string_view>& w, ScriptStep* step) {
    if (w.size() < 2) return lower(w[0]) + " needs at least one button";
    for (size_t i = 1; i < w.size(); i++) {
        if (std::string e = addButtons(w[i], &step->set); !e.empty()) return e;
    }
    return {};
}

// Reads the point for touch and tap; what is the command as the message should name it. Both
// numbers are checked in 64 bits before they are narrowed to s32, so a huge value is refused and
// cannot wrap into the range.
std::string parseTouchPoint(std::string_view what, std::string_view xs, std::string_view ys, ScriptStep* step) {
    u64 x = 0, y = 0;
    if (!parseUnsigned(xs, &x) || x >= 1280) {
        return std::string(what) + ": bad x " + inQuotes(xs) + " (0 to 1279 in the touch space)";
    }
    if (!parseUnsigned(ys, &y) || y >= 720) {
        return std::string(what) + ": bad y " + inQuotes(ys) + " (0 to 719 in the touch space)";
    }
    step->x = s32(x);
    step->y = s32(y);
    return {};
}

// The count n includes the command word: "tap X Y" is 3. The form is what the user sees after
// "expected:".
std::string expectArgs(const std::vector<std::string_view>& w, size_t n, const char* form) {
    if (w.size() != n) return std::string("expected: ") + form;
    return {};
}

/** The rest of the line after word @p index, for paths that may hold blanks. */
std::string restOf(std::string_view line, const std::vector<std::string_view>& w, size_t index) {
    // The word's offset is found by subtracting pointers, so w must hold slices of this very line
    // and index must be within it. For "assert exists /my file.txt  " and index 2 the result is
    // "/my file.txt", inner blank kept and outer ones dropped.
    return std::string(trim(line.substr(size_t(w[index].data() - line.data()))));
}

std::string readButtons(const ScriptCommand& command, const Line& line, ScriptStep* step) {
    // Comparing with a string_view compares the characters; two plain char pointers would compare
    // addresses.
    step->kind = command.word == std::string_view("press") ? ScriptStep::Kind::Press : ScriptStep::Kind::Hold;
    return parseButtons(line.words, step);
}

std::string readRelease(const ScriptCommand&, const Line& line, ScriptStep* step) {
    const std::vector<std::string_view>& w = line.words;
    // "all" has this meaning only as the sole argument; next to other words it is looked up as a
    // button name like them.
    if (w.size() == 2 && lower(w[1]) == "all") {
        step->kind = ScriptStep::Kind::ReleaseAll;
        return {};
    }
    step->kind = ScriptStep::Kind::Release;
    return parseButtons(w, step);
}

std::string readStick(const ScriptCommand& command, const Line& line, ScriptStep* step) {
    const std::vector<std::string_view>& w = line.words;
    if (std::string e = expectArgs(w, 4, command.forms); !e.empty()) return e;
    const std::string side = lower(w[1]);
    if (side != "left" && side != "right") return "stick: " + inQuotes(w[1]) + " is neither left nor right";
    s64 x = 0, y = 0;
    // The range is checked on the 64-bit value, before the cast to s32 below. The limits are the
    // same in both directions, -32767 to 32767.
    if (!parseSigned(w[2], &x) || x < JOYSTICK_MIN || x > JOYSTICK_MAX) {
        return "stick: bad x " + inQuotes(w[2]) + " (-32767 to 32767)";
    }
    if (!parseSigned(w[3], &y) || y < JOYSTICK_MIN || y > JOYSTICK_MAX) {
        return "stick: bad y " + inQuotes(w[3]) + " (-32767 to 32767)";
    }
    step->kind = ScriptStep::Kind::Stick;
    // The stick index: 0 is left, 1 is right.
    step->stick = side == "left" ? 0 : 1;
    step->x = s32(x);
    step->y = s32(y);
    return {};
}

std::string readTouch(const ScriptCommand& command, const Line& line, ScriptStep* step) {
    using Kind = ScriptStep::Kind;
    const std::vector<std::string_view>& w = line.words;
    // A reference to the flag in parseScript, so what this line does to the finger is seen by the
    // touch and tap lines after it.
    bool& fingerDown = *line.fingerDown;
    // A bare "touch" gives an empty action, which matches no branch and ends at the message with
    // all the forms.
    const std::string action = w.size() >= 2 ? lower(w[1]) : "";
    if (action == "down" || action == "move") {
        if (std::string e = expectArgs(w, 4, "touch down|move X Y"); !e.empty()) return e;
        if (action == "down" && fingerDown) return "touch down: the finger is down already (touch move moves it)";
        if (action == "move" && !fingerDown) return "touch move: no finger is down (touch down X Y first)";
        step->kind = action == "down" ? Kind::TouchDown : Kind::TouchMove;
        // Set before the coordinates are read. A bad coordinate ends the whole parse, so no later
        // line sees the flag after a failure.
        fingerDown = true;
        return parseTouchPoint("touch " + action, w[2], w[3], step);
    }
    if (action == "up") {
        if (std::string e = expectArgs(w, 2, "touch up"); !e.empty()) return e;
        if (!fingerDown) return "touch up: no finger is down";
        step->kind = Kind::TouchUp;
        fingerDown = false;
        return {};
    }
    return std::string("expected: ") + command.forms;
}

std::string readTap(const ScriptCommand& command, const Line& line, ScriptStep* step) {
    const std::vector<std::string_view>& w = line.words;
    if (std::string e = expectArgs(w, 3, command.forms); !e.empty()) return e;
    // A tap is a touch of its own and so needs the finger up. It leaves the flag alone, so a touch
    // down may follow it.
    if (*line.fingerDown) return "tap: the finger is down (touch up first)";
    step->kind = ScriptStep::Kind::Tap;
    return parseTouchPoint("tap", w[1], w[2], step);
}

/** home, power, combo and heap: the word alone. */
template <ScriptStep::Kind K>
std::string readWordAlone(const ScriptCommand& command, const Line& line, ScriptStep* step) {
    if (line.words.size() != 1) return std::string(command.word) + " takes nothing after it";
    step->kind = K;
    return {};
}

/** `wait N frames|ms|s`; @p w holds wait, N and the unit. */
std::string readWaitFor(const std::vector<std::string_view>& w, ScriptStep* step) {
    u64 n = 0;
    if (!parseUnsigned(w[1], &n)) return "wait: bad number " + inQuotes(w[1]);
    const std::string unit = lower(w[2]);
    u64 ns = 0, limit = 0;
    if (unit == "frames" || unit == "frame") {
        step->kind = ScriptStep::Kind::WaitFrames;
        // A day is 86,400 s, so the limit is 86,400 * 60 = 5,184,000 frames. Dividing first is
        // exact here and keeps the product small.
        limit = MaxWaitNs / FrameNsNum * FrameNsDen;
        // For this unit the variable holds a number of frames, not nanoseconds; the step's kind
        // tells which of the two count is.
        ns = n;
    } else if (unit == "ms") {
        step->kind = ScriptStep::Kind::WaitNs;
        limit = MaxWaitNs / 1'000'000;
        // This product may wrap for a huge n, which is defined for unsigned numbers. The limit is
        // compared with n itself, so such a value is refused below and the wrapped product is not
        // used.
        ns = n * 1'000'000;
    } else if (unit == "s") {
        step->kind = ScriptStep::Kind::WaitNs;
        limit = MaxWaitNs / 1'000'000'000;
        ns = n * 1'000'000'000;
    } else {
        return "wait: unknown unit " + inQuotes(w[2]) + " (frames, ms or s)";
    }
    // Exactly a day is allowed: "wait 86400 s" passes and "wait 86401 s" does not.
    if (n > limit) return "wait: " + inQuotes(w[1]) + " " + unit + " is longer than a day";
    step->count = ns;
    return {};
}

std::string readWait(const ScriptCommand& command, const Line& line, ScriptStep* step) {
    const std::vector<std::string_view>& w = line.words;
    // Tested before the plain form, which would count four words as an error.
    if (w.size() >= 2 && lower(w[1]) == "end") {
        // The program's end, at most so long: `wait end N ms|s`.
        if (std::string e = expectArgs(w, 4, "wait end N ms | wait end N s"); !e.empty()) return e;
        // Leaves out "end" so that readWaitFor finds the number and unit where it expects them.
        // "wait end 5 s" is read as "wait 5 s" and gives a count of 5,000,000,000 ns.
        if (std::string e = readWaitFor({w[0], w[2], w[3]}, step); !e.empty()) return e;
        // readWaitFor also takes frames, which the end form does not; the kind it chose shows
        // that. The kind is replaced after this test, while the count stays.
        if (step->kind != ScriptStep::Kind::WaitNs) return "wait end: " + inQuotes(w[3]) + " is neither ms nor s";
        step->kind = ScriptStep::Kind::WaitEnd;
        // Keeps the limit as written, with the unit in lower case, beside the count in
        // nanoseconds.
        step->text = std::string(w[2]) + " " + lower(w[3]);
        return {};
    }
    if (std::string e = expectArgs(w, 3, command.forms); !e.empty()) return e;
    return readWaitFor(w, step);
}

std::string readScreenshot(const ScriptCommand& command, const Line& line, ScriptStep* step) {
    const std::vector<std::string_view>& w = line.words;
    if (std::string e = expectArgs(w, 2, command.forms); !e.empty()) return e;
    const std::filesystem::path name(w[1]);
    // The ending may be in any case, so "A.PNG" passes. A bare ".png" does not: the standard
    // library takes it as a name without an extension.
    if (lower(name.extension().string()) != ".png") return "screenshot: " + inQuotes(w[1]) + " does not end in .png";
    if (name.is_absolute()) return "screenshot: " + inQuotes(w[1]) + " must be relative to the output directory";
    // Whole path parts are compared, so "shots/a..b.png" passes. Any ".." part is refused, even in
    // "a/../b.png", which would end up inside the directory again.
    for (const auto& part : name) {
        if (part == "..") return "screenshot: " + inQuotes(w[1]) + " leaves the output directory";
    }
    step->kind = ScriptStep::Kind::Screenshot;
    step->text = std::string(w[1]);
    return {};
}

/** What `assert` checks: its second word and the reader of the rest. */
struct AssertCondition {
    const char* word;
    // The reader gets the condition in lower case as what, which lets one reader serve two
    // opposite words.
    std::string (*read)(const std::string& what, const Line& line, ScriptStep* step);
};

std::string readCardPath(const std::string& what, const Line& line, ScriptStep* step) {
    if (line.words.size() < 3) return "assert " + what + " needs a card path";
    step->kind = what == "exists" ? ScriptStep::Kind::AssertExists : ScriptStep::Kind::AssertAbsent;
    // Taken from the line rather than from word 2, so a path may hold blanks and keeps its case.
    step->text = restOf(line.text, line.words, 2);
    // front() needs a text that is not empty; the check for three words ensures it, as a word has
    // at least one character.
    if (step->text.front() != '/') {
        return "assert " + what + ": " + inQuotes(step->text) + " is not a card path (they start with /)";
    }
    return {};
}

std::string readProgramState(const std::string& what, const Line& line, ScriptStep* step) {
    const std::vector<std::string_view>& w = line.words;
    if (std::string e = expectArgs(w, 3, "assert running|stopped PROGRAM_ID"); !e.empty()) return e;
    // An empty result means the id could not be read; it must be tested before the value is taken
    // out.
    auto id = parseProgramId(std::string(w[2]));
    if (!id) return "assert " + what + ": " + inQuotes(w[2]) + " is not a program id (up to 16 hex digits)";
    step->kind = what == "running" ? ScriptStep::Kind::AssertRunning : ScriptStep::Kind::AssertStopped;
    step->id = *id;
    return {};
}

std::string readInputPermission(const std::string&, const Line& line, ScriptStep* step) {
    const std::vector<std::string_view>& w = line.words;
    if (std::string e = expectArgs(w, 4, "assert input home|app|ARUID permitted|blocked"); !e.empty()) return e;
    step->kind = ScriptStep::Kind::AssertInput;
    // The two names are tried before the number, which is read straight into the step's id. The id
    // is therefore set here only for an Aruid subject.
    const std::string subject = lower(w[2]);
    if (subject == "home") {
        step->subject = InputSubject::HomeMenu;
    } else if (subject == "app") {
        step->subject = InputSubject::Application;
    } else if (nxhost::parseNumber(w[2], &step->id)) {
        step->subject = InputSubject::Aruid;
    } else {
        return "assert input: " + inQuotes(w[2]) + " is neither home, app nor a number";
    }
    const std::string state = lower(w[3]);
    if (state != "permitted" && state != "blocked") {
        return "assert input: " + inQuotes(w[3]) + " is neither permitted nor blocked";
    }
    // The word was checked above, so anything other than "permitted" is "blocked" here.
    step->permitted = state == "permitted";
    return {};
}

std::string readFrameCount(const std::string&, const Line& line, ScriptStep* step) {
    const std::vector<std::string_view>& w = line.words;
    if (std::string e = expectArgs(w, 4, "assert frames >=|>|==|<=|< N"); !e.empty()) return e;
    // Words are compared whole, so "<" cannot match "<=" and the order of the rows does not
    // matter. The operator must stand alone between blanks: "assert frames >= 10" has the four
    // words needed, "assert frames >=10" has three.
    static const std::pair<const char*, Comparison> ops[] = {{"<", Comparison::Less},
                                                             {"<=", Comparison::LessEqual},
                                                             {"==", Comparison::Equal},
                                                             {">=", Comparison::GreaterEqual},
                                                             {">", Comparison::Greater}};
    bool found = false;
    for (const auto& [text, op] : ops) {
        if (w[2] == text) {
            step->comparison = op;
            found = true;
        }
    }
    if (!found) return "assert frames: unknown comparison " + inQuotes(w[2]) + " (<, <=, ==, >= or >)";
    if (!parseUnsigned(w[3], &step->count)) return "assert frames: bad number " + inQuotes(w[3]);
    step->kind = ScriptStep::Kind::AssertFrames;
    return {};
}

constexpr std::array<AssertCondition, 6> AssertConditions = {{
    {"exists", readCardPath},
    {"absent", readCardPath},
    {"running", readProgramState},
    {"stopped", readProgramState},
    {"input", readInputPermission},
    {"frames", readFrameCount},
}};

std::string readAssert(const ScriptCommand&, const Line& line, ScriptStep* step) {
    const std::vector<std::string_view>& w = line.words;
    if (w.size() < 2) return "assert needs a condition: " + wordList(AssertConditions, " or ");
    // Only the condition is lowered; the readers take their arguments from the line as it was
    // typed.
    const std::string what = lower(w[1]);
    for (const AssertCondition& condition : AssertConditions) {
        if (what == condition.word) return condition.read(what, line, step);
    }
    return "assert: unknown condition " + inQuotes(w[1]) + " (" + wordList(AssertConditions, " or ") + ")";
}

// In the order the unknown-command message lists them.
constexpr std::array<ScriptCommand, 13> Commands = {{
    {"press", "press BUTTON...", readButtons},
    {"hold", "hold BUTTON...", readButtons},
    {"release", "release BUTTON... | release all", readRelease},
    {"stick", "stick left|right X Y", readStick},
    {"touch", "touch down X Y | touch move X Y | touch up", readTouch},
    {"tap", "tap X Y", readTap},
    {"home", "home", readWordAlone<ScriptStep::Kind::Home>},
    {"power", "power", readWordAlone<ScriptStep::Kind::Power>},
    {"combo", "combo", readWordAlone<ScriptStep::Kind::Combo>},
    {"wait", "wait N frames | wait N ms | wait N s | wait end N s", readWait},
    {"screenshot", "screenshot NAME.png", readScreenshot},
    {"assert", "assert exists|absent PATH | assert running|stopped ID | assert input ... | assert frames ...",
     readAssert},
    {"heap", "heap", readWordAlone<ScriptStep::Kind::Heap>},
}};

// Needs at least one word, which parseScript ensures by skipping blank lines. Commands match in
// any case, while the message for an unknown one quotes it as typed.
std::string readLine(const Line& line, ScriptStep* step) {
    const std::string word = lower(line.words[0]);
    for (const ScriptCommand& command : Commands) {
        if (word == command.word) return command.read(command, line, step);
    }
    return "unknown command " + inQuotes(line.words[0]) + " (" + wordList(Commands) + ")";
}

/** Each line of @p text with its number, comment taken off. */
template <class Visit>
std::string forEachLine(std::string_view text, Visit visit) {
    int lineNo = 0;
    size_t pos = 0;
    // A final newline leaves pos at the size, so no empty line follows it. A last line without one
    // is still visited: end becomes the size and pos goes one past it, which ends the loop.
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = withoutComment(text.substr(pos, end - pos));
        pos = end + 1;
        // Blank lines and lines with nothing but a comment count too, so the numbers match an
        // editor's, from 1.
        lineNo++;
        // The first error ends the walk and is returned as it is; later lines are not visited.
        if (std::string error = visit(line, lineNo); !error.empty()) return error;
    }
    return {};
}

}  // namespace

ScriptParse parseScript(std::string_view text, const std::string& fileName) {
    Script script{fileName, {}};
    // Lives outside the line visitor because it must last from line to line; each Line carries a
    // pointer to it.
    bool fingerDown = false;
    const std::string error = forEachLine(text, [&](std::string_view lineText, int lineNo) -> std::string {
        Line line{lineText, words(lineText), &fingerDown};
        if (line.words.empty()) return {};
        ScriptStep step;
        step.line = lineNo;
        if (std::string why = readLine(line, &step); !why.empty()) return fileName + ":" + std::to_string(lineNo) + ": " + why;
        // A step is stored only once its reader succeeded. If a later line fails, the steps
        // gathered so far are dropped with the script and the result holds the error alone.
        script.steps.push_back(std::move(step));
        return {};
    });
    if (!error.empty()) return ScriptParse{std::nullopt, error};
    // A text with no commands comes here too and gives a script without steps, not an error.
    return ScriptParse{std::move(script), {}};
}

ScriptParse loadScript(const std::filesystem::path& file) {
    const std::string cannot = "cannot read the script " + file.string();
    FILE* f = std::fopen(file.c_str(), "rb");
    if (f == nullptr) return ScriptParse{std::nullopt, cannot + ": " + std::strerror(errno)};
    std::string text;
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    // fread returns 0 both at the end and on a failure, and ferror tells them apart. On Linux a
    // directory, for one, can open and then fail at the first read.
    const bool failed = std::ferror(f) != 0;
    // Saved before fclose, which may change errno and so spoil the message.
    const int error = errno;
    std::fclose(f);
    if (failed) return ScriptParse{std::nullopt, cannot + ": " + std::strerror(error)};
    // The path becomes the file name in the script and before each parse error.
    return parseScript(text, file.string());
}

std::string buttonNames(const ButtonSet& set) {
    std::string out = orvo::hlp::keysToComboString(set.buttons);
    // Puts '+' between names but not before the first, so a set of stick directions alone reads
    // "LS_UP+RS_LEFT". This is the joined form that addButtons takes apart.
    auto add = [&](const char* name) { out += std::string(out.empty() ? "" : "+") + name; };
    for (const StickName& stick : STICK_NAMES) {
        if (set.stickDirections & stick.bit) add(stick.name);
    }
    return out;
}

}  // namespace velkorhost
