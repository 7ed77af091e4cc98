// The host program's options in one table: each one's spelling, value, usage lines and what it sets,
// with the readers of the values that need more than a copy.
//
// Index: value readers; the sections; the options (console, listing, auto-start, front end).
#include "option_table.hpp"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "nxhost/faults.hpp"
#include "nxhost/languages.hpp"
#include "nxhost/numbers.hpp"
#include "velkorhost/language_tag.hpp"

namespace velkorhost::options_detail {

namespace {

using Values = std::vector<std::string>;

// Inclusive upper bound that setModuleLimit both checks and quotes in its refusal. The help of
// --module-limit spells out 1000 by hand, so the two must change together.
constexpr unsigned long MaxModuleLimit = 1000;

std::optional<u32> parseFirmware(const std::string& text) {
    unsigned long parts[3] = {0, 0, 0};
    size_t start = 0;
    for (int i = 0; i < 3; i++) {
        size_t dot = text.find('.', start);
        // The part runs from start to the next dot, or to the end of the text when none is left.
        // For "17.0.1" the three passes see "17", "0" and "1".
        std::string_view part(text.data() + start, (dot == std::string::npos ? text.size() : dot) - start);
        // MAKEHOSVERSION packs the minor and micro parts into eight bits each, so a part above 255
        // would spill into its neighbour and name a different version.
        if (!nxhost::parseDigits(part, &parts[i]) || parts[i] > 255) return std::nullopt;
        if (dot == std::string::npos) {
            // No dot after the first part means a bare number, which is refused. Running out of
            // dots at the second or third part is a normal end, and parts not reached keep their
            // initial 0.
            if (i == 0) return std::nullopt;
            break;
        }
        start = dot + 1;
        if (i == 2) return std::nullopt;
    }
    // With 17, 0 and 0 this gives 0x110000: the major part sits above bit 16, the minor above bit
    // 8, the micro in the low byte.
    return MAKEHOSVERSION(parts[0], parts[1], parts[2]);
}

/** A heap budget: plain bytes, or with K or M (1024 and 1024²), not 0. */
Refusal parseHeapLimit(const std::string& text, u64* out) {
    // A view, so that cutting off the suffix below leaves the text itself untouched.
    std::string_view digits = text;
    u64 unit = 1;
    // Only the last character counts as a unit, so at most one of these two tests can match.
    // "512K" gives unit 1024 and digits "512"; "8MB" ends in neither letter, keeps unit 1 and then
    // fails as a number because of its letters.
    if (!digits.empty() && (digits.back() == 'K' || digits.back() == 'k')) unit = u64(1) << 10;
    if (!digits.empty() && (digits.back() == 'M' || digits.back() == 'm')) unit = u64(1) << 20;
    // A unit other than 1 also serves as the sign that a suffix was found, and that suffix is one
    // character long.
    if (unit != 1) digits.remove_suffix(1);
    u64 value = 0;
    // Failure here has two causes that get different messages: text that is no number, and digits
    // whose value does not fit. The emptiness test matters for the choice, since an empty view
    // holds no non-digit either and would otherwise be reported as too large.
    if (!nxhost::parseDigits(digits, &value)) {
        // Nothing but digits, yet no number: more than 64 bits hold.
        const bool digitsOnly = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
        return digitsOnly ? " is too large" : " is not a size in bytes such as 4194304, 512K or 8M";
    }
    // Dividing the maximum avoids the overflow that multiplying first would cause. With K the
    // largest value accepted is 18014398509481983; one more times 1024 is exactly 2 to the 64th,
    // which would wrap to 0.
    if (value > UINT64_MAX / unit) return " is too large";
    // Catches "0K" and "0M" as well as "0", since the count is tested before the unit is applied.
    // The budget is stored only after every check, so a refused value leaves the earlier one in
    // place.
    if (value == 0) return " is 0 bytes: a budget must be at least 1";
    *out = value * unit;
    return std::nullopt;
}

/** Sets @p out to the choice named @p value; false when @p value names none of them. */
template <class T>
bool pickChoice(const std::string& value, std::initializer_list<std::pair<const char*, T>> choices, T* out) {
    // The comparison is exact, so "Host" does not match "host". When nothing matches, the target
    // keeps what it held, and the caller words the refusal itself.
    for (const auto& [choiceName, choice] : choices) {
        if (value == choiceName) {
            *out = choice;
            return true;
        }
    }
    return false;
}

// Each tag brings its own leading space, so the list can follow directly on the colon that ends
// setLanguage's message.
std::string tagList() {
    std::string list;
    for (std::string_view tag : nxhost::languageTags()) list += " " + std::string(tag);
    return list;
}

// Shared by the options that take a bare id. parseProgramId reads hex with or without 0x, so "10"
// means 16. The options that also accept part of a module's name do not come through here; they
// keep their text as given.
Refusal programId(const std::string& text, u64* out) {
    auto id = parseProgramId(text);
    if (!id) return " is not a program id (up to 16 hex digits)";
    *out = *id;
    return std::nullopt;
}

// Refuses a tag that consoleLanguageFor cannot place, and lists the tags that would do. A tag that
// is not one of the console's own is accepted, with a notice of the choice made.
Refusal setLanguage(Parsing& p, const Values& v) {
    // The system settings answer with the console's own tags; another standard's names one of them.
    auto language = consoleLanguageFor(v[0]);
    if (!language) return " names none of the console's languages:" + tagList();
    p.options.console.language = language->tag;
    // The notice keeps the substitution visible: "en" resolves to en-US and yields "--lang en: the
    // console's en-US". An exact tag adds no notice.
    if (!language->exact) p.notices.push_back("--lang " + v[0] + ": the console's " + std::string(language->tag));
    return std::nullopt;
}

// The bound is checked on the wider type before the cast to u32, so the cast cannot cut anything
// off. 0 is accepted.
Refusal setModuleLimit(Parsing& p, const Values& v) {
    unsigned long n = 0;
    if (!nxhost::parseDigits(std::string_view(v[0]), &n) || n > MaxModuleLimit) {
        return " is not a whole number from 0 to " + std::to_string(MaxModuleLimit);
    }
    p.options.console.moduleLimit = u32(n);
    return std::nullopt;
}

// strtod stops at the first character it cannot use, so the end pointer tells both failures: still
// at the start means no number, not at the terminator means trailing text such as "2x".
Refusal setScale(Parsing& p, const Values& v) {
    char* end = nullptr;
    const double s = std::strtod(v[0].c_str(), &end);
    // The range test is written as a negation because strtod also reads "nan": each comparison
    // with it is false, so the negated form refuses it. The lower bound is exclusive and the upper
    // one inclusive.
    if (end == v[0].c_str() || *end != '\0' || !(s > 0.05 && s <= 4)) return " is not a scale between 0.05 and 4";
    p.options.scale = s;
    return std::nullopt;
}

// Takes two values, the module and then on or off. A refusal quotes the last value, which is why
// only the second is judged here; the module stays as text. Nothing is stored until the second
// value has passed.
Refusal setAutoStartOne(Parsing& p, const Values& v) {
    if (v[1] != "on" && v[1] != "off") return " is neither on nor off";
    AutoStartOptions& a = p.options.autoStart;
    a.module = v[0];
    a.on = v[1] == "on";
    a.command = AutoStartCommand::One;
    // refuseCombinations rejects a command line that gathers more than one entry here. Giving
    // --auto-start twice therefore ends in an error instead of the second one silently replacing
    // the first.
    p.cardCommands.push_back("--auto-start");
    return std::nullopt;
}

// Takes a single value, although the usage shows "off --save FILE": --save is an option of its own
// with its own row. Whether it was given is checked by refuseCombinations once all arguments are
// read, so the two may come in either order.
Refusal setAutoStartAll(Parsing& p, const Values& v) {
    // Every module on at once is no way back: what was on is what a save recorded.
    if (v[0] != "off") return ": only off; --restore FILE switches back on what it switched off";
    p.options.autoStart.command = AutoStartCommand::AllOff;
    p.cardCommands.push_back("--auto-start-all");
    return std::nullopt;
}

// The member to set is a template argument, so each use is an ordinary function that fits the
// Setter pointer in the table, with no captured state.
template <bool HostOptions::*Flag>
Refusal setSwitch(Parsing& p, const Values&) {
    p.options.*Flag = true;
    return std::nullopt;
}

// The counterpart of setSwitch for options that store one path. Every row using it has
// emptyRefused set, so an empty path does not get this far. A repeated option replaces the earlier
// path.
template <std::filesystem::path HostOptions::*Field>
Refusal setPath(Parsing& p, const Values& v) {
    p.options.*Field = v[0];
    return std::nullopt;
}

// optionsUsage walks these rows in order and prints under each the options of that section. An
// option whose section had no row here would still be parsed but would be absent from the usage
// text.
constexpr std::array<SectionEntry, 4> Sections = {{
    {Section::Console, "Console:", nullptr},
    {Section::Listing, "Listing:", nullptr},
    {Section::AutoStart,
     "Auto-start on the card (for a console that does not boot; needs --sd, runs no\n"
     "overlay, writes nothing on the card but flags/boot2.flag files and their flags\n"
     "directories, and prints what it changed as --list's tables):",
     "The first failure stops the run: a line names the module and why, and nothing\n"
     "more is changed. Exit status 0; 1 when the card or a module failed; 2, nothing\n"
     "changed, for an ID the card lacks or a name part that several names hold (the\n"
     "candidates are listed), or a FILE that cannot be used"},
    {Section::FrontEnd, "Front end:", nullptr},
}};

// findOption searches these rows from the top by name or alias, and the usage prints them in this
// order within their section. A row that takes values needs its "needs" text, since takeOption
// adds it to the error when one is missing. Help lines are broken by hand; usageLines indents each
// continuation to the help column. The setters are captureless lambdas or plain functions, as the
// Setter pointer requires.
const OptionEntry Options[] = {
    // Console
    {"--sd", nullptr, "DIR", "a directory", 1, true, Section::Console,
     "the SD card: a host directory (a card mounted on the PC works)",
     [](Parsing& p, const Values& v) -> Refusal {
         p.options.console.sdRoot = v[0];
         // Records that the option was given, separately from the path it carried.
         p.options.sdGiven = true;
         return {};
     }},
    {"--running", nullptr, "ID", "a program id", 1, false, Section::Console,
     "a program that runs at start (repeatable), besides those\n"
     "that boot2 starts from the card's flags",
     [](Parsing& p, const Values& v) -> Refusal {
         u64 id = 0;
         if (Refusal why = programId(v[0], &id)) return why;
         // Appended, so each use adds a program in the order given; --app below assigns instead,
         // and its last use wins.
         p.options.console.running.push_back(id);
         return {};
     }},
    {"--app", nullptr, "ID", "a program id", 1, false, Section::Console, "a running game (program id)",
     [](Parsing& p, const Values& v) -> Refusal {
         u64 id = 0;
         if (Refusal why = programId(v[0], &id)) return why;
         p.options.console.application = id;
         return {};
     }},
    {"--lang", nullptr, "TAG", "a language tag", 1, true, Section::Console,
     "system language, one of the console's tags in any case,\n"
     "e.g. en-US, ja, zh-Hans, ko (default en-US); a BCP 47 tag\n"
     "or locale name (ja-JP, en, zh-Hant-TW, ko_KR.UTF-8) picks\n"
     "the console language it names and says which",
     setLanguage},
    {"--firmware", nullptr, "X.Y.Z", "a version", 1, false, Section::Console,
     "system version, each part 0 to 255 (default 17.0.0)",
     [](Parsing& p, const Values& v) -> Refusal {
         auto fw = parseFirmware(v[0]);
         if (!fw) return " is not a version X.Y.Z of whole numbers from 0 to 255, such as 17.0.0";
         p.options.console.firmware = *fw;
         return {};
     }},
    {"--no-loader-version", nullptr, nullptr, nullptr, 0, false, Section::Console,
     "the overlay loader passes no system version: the program's\n"
     "start hook reads it from the system settings",
     [](Parsing& p, const Values&) -> Refusal {
         p.options.console.loaderPassesVersion = false;
         return {};
     }},
    {"--module-limit", nullptr, "N", "a number", 1, false, Section::Console,
     "running modules beyond which a start fails, 0 to 1000\n"
     "(default 32)",
     setModuleLimit},
    {"--heap-limit", nullptr, "BYTES", "a size in bytes", 1, false, Section::Console,
     "the program's heap budget: plain bytes, or with K or M\n"
     "(1024, 1024 x 1024), e.g. 512K, 8M (default 4M); an\n"
     "allocation that would pass it ends the program as the\n"
     "console ends an overlay out of memory (status 70, one line\n"
     "naming the budget, the request and the peak). 4 MiB is a\n"
     "conservative figure for the small heap an overlay's loader\n"
     "gives it beside the game. Not enforced where the heap is\n"
     "not counted: builds with the address sanitizer (the asan\n"
     "preset)",
     [](Parsing& p, const Values& v) { return parseHeapLimit(v[0], &p.options.console.heapLimit); }},
    {"--dir-order", nullptr, "ORDER", "host or name", 1, false, Section::Console,
     "directory listings in host or name order (default host)",
     [](Parsing& p, const Values& v) -> Refusal {
         if (pickChoice(v[0], {{"host", nxhost::DirOrder::Host}, {"name", nxhost::DirOrder::Name}},
                        &p.options.console.dirOrder)) {
             return {};
         }
         // Reached only when pickChoice matched nothing, so the listing order is still what it was
         // before this option.
         return " is neither host nor name";
     }},
    {"--fail", nullptr, "RULE", "a rule", 1, false, Section::Console,
     "make service calls fail: OP[:PATTERN][@N[+]][=RESULT], OP\n"
     "an operation as --trace names it (in that case);\n"
     "e.g. fsDirRead@3, fsFsOpenFile:*/toolbox.json,\n"
     "pmshellLaunchProgram@1+=0x20F (repeatable); RESULT short\n"
     "makes a read (fsFileRead) succeed one byte short,\n"
     "short:N with at most N bytes; with --console-binary, OP\n"
     "may be a system call (svcCreateThread@2): no PATTERN,\n"
     "RESULT by default the kernel's own for that call",
     [](Parsing& p, const Values& v) -> Refusal {
         // The parser writes its own explanation into why, and the refusal passes it on after the
         // quoted rule. Handing over p.systemCalls lets a rule name a system call as well as a
         // service operation.
         std::string why;
         auto rule = nxhost::parseFaultRule(v[0], &why, p.systemCalls);
         if (!rule) return ": " + why;
         // Remembers the first rule that names a system call but does not refuse it yet, because
         // --console-binary may still follow. refuseCombinations decides after the last argument,
         // quoting this rule if no binary was given.
         if (p.systemCalls != nullptr && p.systemCalls->find(rule->op) != nullptr && p.systemCallRule.empty()) {
             p.systemCallRule = v[0];
         }
         p.options.console.faults.push_back(*rule);
         return {};
     }},
    {"--trace", nullptr, nullptr, nullptr, 0, false, Section::Console,
     "print every service call with its arguments and result",
     [](Parsing& p, const Values&) -> Refusal {
         p.options.console.trace = true;
         return {};
     }},

    {"--console-binary", nullptr, "FILE", "a file", 1, true, Section::Console,
     "run FILE, the console's own build (.ovl, .nro or the linked\n"
     ".elf), on an emulated 64-bit ARM CPU instead of the program\n"
     "built for the PC; its system calls and service requests are\n"
     "answered by this simulated console",
     setPath<&HostOptions::consoleBinary>},

    // Listing
    {"--list", nullptr, nullptr, nullptr, 0, false, Section::Listing,
     "print what the main screen would list, by section, with each\n"
     "module's program id, running state and auto-start, then every\n"
     "other entry of /atmosphere/contents with the reason it is left\n"
     "out; the overlay does not run (needs --sd; exit status 1 when\n"
     "the scan fails, as \"Scan failed!\" would show, 70 when the\n"
     "program's start fails)",
     setSwitch<&HostOptions::list>},
    {"--json", nullptr, nullptr, nullptr, 0, false, Section::Listing,
     "with --list: the same as one JSON object: \"scanned\", \"error\"\n"
     "(null or {\"operation\", \"result\", \"message\"}), \"modules\" (each\n"
     "\"section\", \"program_id\", \"name\", \"running\", \"auto_start\",\n"
     "\"directory\") and \"skipped\" (each \"directory\", \"reason\",\n"
     "\"message\" and what the reason names: \"byte\", \"key\", \"type\",\n"
     "\"expected\", \"program_id\", \"size\", \"limit\", \"bytes_read\",\n"
     "\"operation\", \"result\"; \"kind\" and \"through_link\" for what\n"
     "a FAT card cannot hold, a link out of it or a pipe); with\n"
     "the auto-start switches below:\n"
     "\"dry_run\", \"modules\" (each \"program_id\", \"name\" (null: not\n"
     "listed), \"directory\" (null: none), \"change\" (off, on, none or\n"
     "kept), \"done\", \"auto_start\"), \"record\" (null or FILE) and\n"
     "\"error\" (null or {\"program_id\", \"message\", \"operation\",\n"
     "\"result\"})",
     setSwitch<&HostOptions::listJson>},

    // Auto-start on the card
    {"--auto-start", nullptr, "ID on|off", "a module (its program id or a part of its name) and on or off", 2, true,
     Section::AutoStart,
     "switch one module: ID is its program id as --list prints\n"
     "it, or a part of its listed name in any case",
     setAutoStartOne},
    {"--auto-start-all", nullptr, "off --save FILE", "off", 1, false, Section::AutoStart,
     "every program directory of /atmosphere/contents that starts\n"
     "at boot stops doing so, listed or not; FILE, on the PC and\n"
     "new (never replaced), records which, before the card changes",
     setAutoStartAll},
    {"--save", nullptr, "FILE", "a file", 1, true, Section::AutoStart, nullptr,
     [](Parsing& p, const Values& v) -> Refusal {
         // Sets no command of its own: refuseCombinations accepts the file only together with
         // --auto-start-all off.
         p.options.autoStart.save = v[0];
         return {};
     }},
    {"--restore", nullptr, "FILE", "a file saved by --auto-start-all off --save", 1, true, Section::AutoStart,
     "switch back on what FILE records; refused when this card\n"
     "lacks a program it recorded",
     [](Parsing& p, const Values& v) -> Refusal {
         p.options.autoStart.restore = v[0];
         // The command field holds one value, so --restore after --auto-start-all would overwrite
         // it. The entry added to cardCommands is what makes that pair an error.
         p.options.autoStart.command = AutoStartCommand::Restore;
         p.cardCommands.push_back("--restore");
         return {};
     }},
    {"--keep", nullptr, "ID", "a module (its program id or a part of its name)", 1, true, Section::AutoStart,
     "with --auto-start-all or --restore: leave this module as it\n"
     "is (repeatable), e.g. the overlay loader 0x420000000007E51A",
     [](Parsing& p, const Values& v) -> Refusal {
         // Kept as typed and in order, whether an id or part of a name. It is refused later unless
         // the command is --auto-start-all or --restore.
         p.options.autoStart.keep.push_back(v[0]);
         return {};
     }},
    {"--dry-run", nullptr, nullptr, nullptr, 0, false, Section::AutoStart, "print what would change; write nothing",
     [](Parsing& p, const Values&) -> Refusal {
         // Only a modifier: without one of the auto-start commands refuseCombinations turns it
         // down, so it does not combine with --list alone.
         p.options.autoStart.dryRun = true;
         return {};
     }},

    // Front end
    {"--headless", nullptr, nullptr, nullptr, 0, false, Section::FrontEnd, "no window",
     setSwitch<&HostOptions::headless>},
    {"--script", nullptr, "FILE", "a file", 1, true, Section::FrontEnd,
     "run a script of input, waits, screenshots and checks\n"
     "(implies --headless; the README describes the language)",
     setPath<&HostOptions::script>},
    {"--clock", nullptr, "MODE", "virtual or real", 1, false, Section::FrontEnd,
     "headless time: virtual (default; reproducible, as fast as\n"
     "the machine goes) or real",
     [](Parsing& p, const Values& v) -> Refusal {
         if (pickChoice(v[0], {{"virtual", nxhost::ClockMode::Virtual}, {"real", nxhost::ClockMode::Real}},
                        &p.options.clock)) {
             return {};
         }
         return " is neither virtual nor real";
     }},
    {"--out", nullptr, "DIR", "a directory", 1, true, Section::FrontEnd, "where screenshots go (default: here)",
     setPath<&HostOptions::outDir>},
    {"--frame-digests", nullptr, "FILE", "a file", 1, true, Section::FrontEnd,
     "write a line for every frame presented: its number, a\n"
     "digest of its bytes and how it was drawn",
     setPath<&HostOptions::frameDigests>},
    {"--redraw", nullptr, "MODE", "damage, full or reference", 1, false, Section::FrontEnd,
     "how frames are drawn: damage (default; only what changed),\n"
     "full (every frame whole) or reference (whole, pixel by\n"
     "pixel); all three give the same pixels",
     [](Parsing& p, const Values& v) -> Refusal {
         if (pickChoice(v[0],
                        {{"damage", RedrawMode::Damage}, {"full", RedrawMode::Full},
                         {"reference", RedrawMode::Reference}},
                        &p.options.redraw)) {
             return {};
         }
         return " is not damage, full or reference";
     }},
    {"--scale", nullptr, "F", "a number", 1, false, Section::FrontEnd, "window scale (default: fit the desktop)",
     setScale},
    {"--background", nullptr, "IMAGE", "an image file", 1, true, Section::FrontEnd,
     "the picture standing for the running game: a PNG file of at\n"
     "most 64 MiB and 3840 x 2160 pixels (8,294,400 in any shape),\n"
     "scaled to the 1920 x 1080 screen",
     setPath<&HostOptions::background>},
    {"--swap-ab", nullptr, nullptr, nullptr, 0, false, Section::FrontEnd,
     "swap the confirm and back buttons of game controllers",
     setSwitch<&HostOptions::swapConfirm>},
    {"--help", "-h", nullptr, nullptr, 0, false, Section::FrontEnd, "this text",
     setSwitch<&HostOptions::help>},
    {"--version", nullptr, nullptr, nullptr, 0, false, Section::FrontEnd, "the version",
     setSwitch<&HostOptions::version>},
};

}  // namespace

// Both spans view arrays with static storage, so they and pointers to their rows, such as those
// findOption returns, stay valid for the whole run.
std::span<const OptionEntry> optionTable() { return Options; }
std::span<const SectionEntry> sectionTable() { return Sections; }

}  // namespace velkorhost::options_detail
