// Headless scripts read into steps: one command a line (input, waits, screenshots, checks), each
// error naming its file and line.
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
    u64 bit;
    const char* name;
};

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
constexpr u64 FrameNsNum = 1'000'000'000, FrameNsDen = 60;

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

/** The line without its comment: '#' at the start or after a blank begins one. */
std::string_view withoutComment(std::string_view line) {
    for (size_t i = 0; i < line.size(); i++) {
        if (line[i] == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(line[i - 1])))) {
            return line.substr(0, i);
        }
    }
    return line;
}

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) i++;
        const size_t start = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) i++;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

bool parseUnsigned(std::string_view s, u64* out) { return nxhost::parseDigits(s, out); }

/** A stick's position may carry a plus as well as a minus. */
bool parseSigned(std::string_view s, s64* out) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    return nxhost::parseDigits(s, out);
}

/** Tokens longer than this are quoted by their start and their length: a message is one line to read. */
constexpr size_t QuotedPrefix = 40;

std::string inQuotes(std::string_view s) {
    if (s.size() <= QuotedPrefix) return "'" + std::string(s) + "'";
    size_t cut = QuotedPrefix;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) cut--;  // not inside a UTF-8 character
    return "'" + std::string(s.substr(0, cut)) + "...' (" + std::to_string(s.size()) + " bytes)";
}

std::string allButtonNames() {
    std::string out = orvo::hlp::keysToComboString(orvo::hlp::allKeyCodes());
    std::replace(out.begin(), out.end(), '+', ' ');
    for (const StickName& stick : STICK_NAMES) out += std::string(" ") + stick.name;
    return out;
}

/** Adds the buttons of one word, which may join several names with '+'. */
std::string addButtons(std::string_view word, ButtonSet* set) {
    for (const std::string& name : orvo::hlp::split(std::string(word), '+')) {
        if (name.empty()) return "missing button name in " + inQuotes(word);
        bool found = false;
        // The framework's own names and masks, those of the combo setting.
        if (const u64 key = orvo::hlp::stringToKeyCode(name); key != 0) {
            set->buttons |= key;
            found = true;
        }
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

std::string parseButtons(const std::vector<std::string_view>& w, ScriptStep* step) {
    if (w.size() < 2) return lower(w[0]) + " needs at least one button";
    for (size_t i = 1; i < w.size(); i++) {
        if (std::string e = addButtons(w[i], &step->set); !e.empty()) return e;
    }
    return {};
}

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

std::string expectArgs(const std::vector<std::string_view>& w, size_t n, const char* form) {
    if (w.size() != n) return std::string("expected: ") + form;
    return {};
}

/** The rest of the line after word @p index, for paths that may hold blanks. */
std::string restOf(std::string_view line, const std::vector<std::string_view>& w, size_t index) {
    return std::string(trim(line.substr(size_t(w[index].data() - line.data()))));
}

std::string parseWait(const std::vector<std::string_view>& w, ScriptStep* step) {
    if (w.size() >= 2 && lower(w[1]) == "end") {
        // The program's end, at most so long: `wait end N ms|s`.
        if (std::string e = expectArgs(w, 4, "wait end N ms | wait end N s"); !e.empty()) return e;
        if (std::string e = parseWait({w[0], w[2], w[3]}, step); !e.empty()) return e;
        if (step->kind != ScriptStep::Kind::WaitNs) return "wait end: " + inQuotes(w[3]) + " is neither ms nor s";
        step->kind = ScriptStep::Kind::WaitEnd;
        step->text = std::string(w[2]) + " " + lower(w[3]);
        return {};
    }
    if (std::string e = expectArgs(w, 3, "wait N frames | wait N ms | wait N s | wait end N s"); !e.empty()) return e;
    u64 n = 0;
    if (!parseUnsigned(w[1], &n)) return "wait: bad number " + inQuotes(w[1]);
    const std::string unit = lower(w[2]);
    u64 ns = 0, limit = 0;
    if (unit == "frames" || unit == "frame") {
        step->kind = ScriptStep::Kind::WaitFrames;
        limit = MaxWaitNs / FrameNsNum * FrameNsDen;
        ns = n;
    } else if (unit == "ms") {
        step->kind = ScriptStep::Kind::WaitNs;
        limit = MaxWaitNs / 1'000'000;
        ns = n * 1'000'000;
    } else if (unit == "s") {
        step->kind = ScriptStep::Kind::WaitNs;
        limit = MaxWaitNs / 1'000'000'000;
        ns = n * 1'000'000'000;
    } else {
        return "wait: unknown unit " + inQuotes(w[2]) + " (frames, ms or s)";
    }
    if (n > limit) return "wait: " + inQuotes(w[1]) + " " + unit + " is longer than a day";
    step->count = ns;
    return {};
}

std::string parseAssert(std::string_view line, const std::vector<std::string_view>& w, ScriptStep* step) {
    using Kind = ScriptStep::Kind;
    if (w.size() < 2) return "assert needs a condition: exists, absent, running, stopped, input or frames";
    const std::string what = lower(w[1]);

    if (what == "exists" || what == "absent") {
        if (w.size() < 3) return "assert " + what + " needs a card path";
        step->kind = what == "exists" ? Kind::AssertExists : Kind::AssertAbsent;
        step->text = restOf(line, w, 2);
        if (step->text.front() != '/') return "assert " + what + ": " + inQuotes(step->text) + " is not a card path (they start with /)";
        return {};
    }
    if (what == "running" || what == "stopped") {
        if (std::string e = expectArgs(w, 3, "assert running|stopped PROGRAM_ID"); !e.empty()) return e;
        auto id = parseProgramId(std::string(w[2]));
        if (!id) return "assert " + what + ": " + inQuotes(w[2]) + " is not a program id (up to 16 hex digits)";
        step->kind = what == "running" ? Kind::AssertRunning : Kind::AssertStopped;
        step->id = *id;
        return {};
    }
    if (what == "input") {
        if (std::string e = expectArgs(w, 4, "assert input home|app|ARUID permitted|blocked"); !e.empty()) return e;
        step->kind = Kind::AssertInput;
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
        step->permitted = state == "permitted";
        return {};
    }
    if (what == "frames") {
        if (std::string e = expectArgs(w, 4, "assert frames >=|>|==|<=|< N"); !e.empty()) return e;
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
        step->kind = Kind::AssertFrames;
        return {};
    }
    return "assert: unknown condition " + inQuotes(w[1]) + " (exists, absent, running, stopped, input or frames)";
}

/** Parses one line with words; the finger's state carries over so that touch steps come in a sensible order. */
std::string parseLine(std::string_view line, const std::vector<std::string_view>& w, ScriptStep* step,
                      bool* fingerDown) {
    using Kind = ScriptStep::Kind;
    const std::string command = lower(w[0]);

    if (command == "press" || command == "hold") {
        step->kind = command == "press" ? Kind::Press : Kind::Hold;
        return parseButtons(w, step);
    }
    if (command == "release") {
        if (w.size() == 2 && lower(w[1]) == "all") {
            step->kind = Kind::ReleaseAll;
            return {};
        }
        step->kind = Kind::Release;
        return parseButtons(w, step);
    }
    if (command == "stick") {
        if (std::string e = expectArgs(w, 4, "stick left|right X Y"); !e.empty()) return e;
        const std::string side = lower(w[1]);
        if (side != "left" && side != "right") return "stick: " + inQuotes(w[1]) + " is neither left nor right";
        s64 x = 0, y = 0;
        if (!parseSigned(w[2], &x) || x < JOYSTICK_MIN || x > JOYSTICK_MAX) {
            return "stick: bad x " + inQuotes(w[2]) + " (-32767 to 32767)";
        }
        if (!parseSigned(w[3], &y) || y < JOYSTICK_MIN || y > JOYSTICK_MAX) {
            return "stick: bad y " + inQuotes(w[3]) + " (-32767 to 32767)";
        }
        step->kind = Kind::Stick;
        step->stick = side == "left" ? 0 : 1;
        step->x = s32(x);
        step->y = s32(y);
        return {};
    }
    if (command == "touch") {
        const std::string action = w.size() >= 2 ? lower(w[1]) : "";
        if (action == "down" || action == "move") {
            if (std::string e = expectArgs(w, 4, "touch down|move X Y"); !e.empty()) return e;
            if (action == "down" && *fingerDown) return "touch down: the finger is down already (touch move moves it)";
            if (action == "move" && !*fingerDown) return "touch move: no finger is down (touch down X Y first)";
            step->kind = action == "down" ? Kind::TouchDown : Kind::TouchMove;
            *fingerDown = true;
            return parseTouchPoint("touch " + action, w[2], w[3], step);
        }
        if (action == "up") {
            if (std::string e = expectArgs(w, 2, "touch up"); !e.empty()) return e;
            if (!*fingerDown) return "touch up: no finger is down";
            step->kind = Kind::TouchUp;
            *fingerDown = false;
            return {};
        }
        return "expected: touch down X Y | touch move X Y | touch up";
    }
    if (command == "tap") {
        if (std::string e = expectArgs(w, 3, "tap X Y"); !e.empty()) return e;
        if (*fingerDown) return "tap: the finger is down (touch up first)";
        step->kind = Kind::Tap;
        return parseTouchPoint("tap", w[1], w[2], step);
    }
    if (command == "home" || command == "power" || command == "combo" || command == "heap") {
        if (w.size() != 1) return command + " takes nothing after it";
        step->kind = command == "home"    ? Kind::Home
                     : command == "power" ? Kind::Power
                     : command == "combo" ? Kind::Combo
                                          : Kind::Heap;
        return {};
    }
    if (command == "wait") return parseWait(w, step);
    if (command == "screenshot") {
        if (std::string e = expectArgs(w, 2, "screenshot NAME.png"); !e.empty()) return e;
        const std::filesystem::path name(w[1]);
        if (lower(name.extension().string()) != ".png") return "screenshot: " + inQuotes(w[1]) + " does not end in .png";
        if (name.is_absolute()) return "screenshot: " + inQuotes(w[1]) + " must be relative to the output directory";
        for (const auto& part : name) {
            if (part == "..") return "screenshot: " + inQuotes(w[1]) + " leaves the output directory";
        }
        step->kind = Kind::Screenshot;
        step->text = std::string(w[1]);
        return {};
    }
    if (command == "assert") return parseAssert(line, w, step);
    return "unknown command " + inQuotes(w[0]) +
            " (press, hold, release, stick, touch, tap, home, power, combo, wait, screenshot, assert, heap)";
}

}  // namespace

ScriptParse parseScript(std::string_view text, const std::string& fileName) {
    Script script{fileName, {}};
    bool fingerDown = false;
    int lineNo = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = withoutComment(text.substr(pos, end - pos));
        pos = end + 1;
        lineNo++;

        const std::vector<std::string_view> w = words(line);
        if (w.empty()) continue;
        ScriptStep step;
        step.line = lineNo;
        if (std::string error = parseLine(line, w, &step, &fingerDown); !error.empty()) {
            return ScriptParse{std::nullopt, fileName + ":" + std::to_string(lineNo) + ": " + error};
        }
        script.steps.push_back(std::move(step));
    }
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
    const bool failed = std::ferror(f) != 0;
    const int error = errno;
    std::fclose(f);
    if (failed) return ScriptParse{std::nullopt, cannot + ": " + std::strerror(error)};
    return parseScript(text, file.string());
}

std::string buttonNames(const ButtonSet& set) {
    std::string out = orvo::hlp::keysToComboString(set.buttons);
    auto add = [&](const char* name) { out += std::string(out.empty() ? "" : "+") + name; };
    for (const StickName& stick : STICK_NAMES) {
        if (set.stickDirections & stick.bit) add(stick.name);
    }
    return out;
}

}  // namespace velkorhost
