// The host program's command line: every option read and checked into HostOptions, with one line
// saying what is wrong with the first that cannot be used; the program's own flags passed through.
#include "velkorhost/options.hpp"

#include <strings.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "nxhost/languages.hpp"
#include "nxhost/numbers.hpp"
#include "velkorhost/language_tag.hpp"

namespace velkorhost {

namespace {

constexpr unsigned long MaxModuleLimit = 1000;

std::optional<u32> parseFirmware(const std::string& text) {
    unsigned long parts[3] = {0, 0, 0};
    size_t start = 0;
    for (int i = 0; i < 3; i++) {
        size_t dot = text.find('.', start);
        std::string_view part(text.data() + start, (dot == std::string::npos ? text.size() : dot) - start);
        if (!nxhost::parseDigits(part, &parts[i]) || parts[i] > 255) return std::nullopt;
        if (dot == std::string::npos) {
            if (i == 0) return std::nullopt;
            break;
        }
        start = dot + 1;
        if (i == 2) return std::nullopt;
    }
    return MAKEHOSVERSION(parts[0], parts[1], parts[2]);
}

/** Why @p text is not a heap budget, or nothing: plain bytes, or with K or M (1024 and 1024²), not 0. */
std::optional<std::string> parseHeapLimit(const std::string& text, u64* out) {
    std::string_view digits = text;
    u64 unit = 1;
    if (!digits.empty() && (digits.back() == 'K' || digits.back() == 'k')) unit = u64(1) << 10;
    if (!digits.empty() && (digits.back() == 'M' || digits.back() == 'm')) unit = u64(1) << 20;
    if (unit != 1) digits.remove_suffix(1);
    u64 value = 0;
    const std::string quoted = "'" + text + "'";
    if (!nxhost::parseDigits(digits, &value)) {
        // Nothing but digits, yet no number: more than 64 bits hold.
        const bool digitsOnly = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
        return quoted + (digitsOnly ? " is too large" : " is not a size in bytes such as 4194304, 512K or 8M");
    }
    if (value > UINT64_MAX / unit) return quoted + " is too large";
    if (value == 0) return quoted + " is 0 bytes: a budget must be at least 1";
    *out = value * unit;
    return std::nullopt;
}

/** Sets @p out to the choice named @p value; false when @p value names none of them. */
template <class T>
bool pickChoice(const std::string& value, std::initializer_list<std::pair<const char*, T>> choices, T* out) {
    for (const auto& [choiceName, choice] : choices) {
        if (value == choiceName) {
            *out = choice;
            return true;
        }
    }
    return false;
}

std::string tagList() {
    std::string list;
    for (std::string_view tag : nxhost::languageTags()) list += " " + std::string(tag);
    return list;
}

// Flags of the program that pass through as it would get them on the console.
bool isProgramFlag(const char* arg) { return strcasecmp(arg, "--skipCombo") == 0; }

}  // namespace

std::optional<u64> parseProgramId(const std::string& text) {
    std::string_view s = text;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
    u64 value = 0;
    if (s.size() > 16 || !nxhost::parseDigits(s, &value, 16)) return std::nullopt;
    return value;
}

std::string formatProgramId(u64 id) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%016" PRIX64, id);
    return buf;
}

ParseResult parseOptions(int argc, const char* const* argv) {
    HostOptions o;
    std::vector<std::string> notices;
    o.programArgs.push_back(argc > 0 ? argv[0] : "velkor");
    auto fail = [](std::string why) { return ParseResult{std::nullopt, std::move(why), {}}; };
    // What runs on the card instead of the overlay: one such command at a time.
    std::vector<std::string> cardCommands;

    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        // Options that take a value accept "--opt VALUE" and "--opt=VALUE".
        std::string name = arg, value;
        bool inlineValue = false;
        if (arg.rfind("--", 0) == 0) {
            if (auto eq = arg.find('='); eq != std::string::npos) {
                name = arg.substr(0, eq);
                value = arg.substr(eq + 1);
                inlineValue = true;
            }
        }
        auto takeValue = [&](std::string* out) {
            if (inlineValue) {
                *out = value;
                return true;
            }
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        auto needsValue = [&](const char* what) { return fail("option " + name + " needs " + what); };

        if (arg == "--") {
            for (i++; i < argc; i++) o.programArgs.push_back(argv[i]);
            break;
        } else if (name == "-h" || name == "--help") {
            o.help = true;
        } else if (name == "--version") {
            o.version = true;
        } else if (name == "--sd") {
            std::string dir;
            if (!takeValue(&dir) || dir.empty()) return needsValue("a directory");
            o.console.sdRoot = dir;
            o.sdGiven = true;
        } else if (name == "--running" || name == "--app") {
            std::string id;
            if (!takeValue(&id)) return needsValue("a program id");
            auto pid = parseProgramId(id);
            if (!pid) return fail("option " + name + ": '" + id + "' is not a program id (up to 16 hex digits)");
            if (name == "--app") {
                o.console.application = *pid;
            } else {
                o.console.running.push_back(*pid);
            }
        } else if (name == "--lang") {
            std::string v;
            if (!takeValue(&v) || v.empty()) return needsValue("a language tag");
            // The system settings answer with the console's own tags; another standard's names one of them.
            auto language = consoleLanguageFor(v);
            if (!language) {
                return fail("option --lang: '" + v + "' names none of the console's languages:" + tagList());
            }
            o.console.language = language->tag;
            if (!language->exact) notices.push_back("--lang " + v + ": the console's " + std::string(language->tag));
        } else if (name == "--firmware") {
            std::string v;
            if (!takeValue(&v)) return needsValue("a version");
            auto fw = parseFirmware(v);
            if (!fw) {
                return fail("option --firmware: '" + v +
                            "' is not a version X.Y.Z of whole numbers from 0 to 255, such as 17.0.0");
            }
            o.console.firmware = *fw;
        } else if (name == "--no-loader-version") {
            o.console.loaderPassesVersion = false;
        } else if (name == "--module-limit") {
            std::string v;
            unsigned long n = 0;
            if (!takeValue(&v)) return needsValue("a number");
            if (!nxhost::parseDigits(std::string_view(v), &n) || n > MaxModuleLimit) {
                return fail("option --module-limit: '" + v + "' is not a whole number from 0 to " +
                            std::to_string(MaxModuleLimit));
            }
            o.console.moduleLimit = u32(n);
        } else if (name == "--heap-limit") {
            std::string v;
            if (!takeValue(&v)) return needsValue("a size in bytes");
            if (auto why = parseHeapLimit(v, &o.console.heapLimit)) return fail("option --heap-limit: " + *why);
        } else if (name == "--dir-order") {
            std::string v;
            if (!takeValue(&v)) return needsValue("host or name");
            if (!pickChoice(v, {{"host", nxhost::DirOrder::Host}, {"name", nxhost::DirOrder::Name}}, &o.console.dirOrder))
                return fail("option --dir-order: '" + v + "' is neither host nor name");
        } else if (name == "--fail") {
            std::string v, why;
            if (!takeValue(&v)) return needsValue("a rule");
            auto rule = nxhost::parseFaultRule(v, &why);
            if (!rule) return fail("option --fail: '" + v + "': " + why);
            o.console.faults.push_back(*rule);
        } else if (name == "--trace") {
            o.console.trace = true;
        } else if (name == "--headless") {
            o.headless = true;
        } else if (name == "--script") {
            std::string v;
            if (!takeValue(&v) || v.empty()) return needsValue("a file");
            o.script = v;
        } else if (name == "--clock") {
            std::string v;
            if (!takeValue(&v)) return needsValue("virtual or real");
            if (!pickChoice(v, {{"virtual", nxhost::ClockMode::Virtual}, {"real", nxhost::ClockMode::Real}}, &o.clock))
                return fail("option --clock: '" + v + "' is neither virtual nor real");
        } else if (name == "--out") {
            std::string dir;
            if (!takeValue(&dir) || dir.empty()) return needsValue("a directory");
            o.outDir = dir;
        } else if (name == "--frame-digests") {
            std::string file;
            if (!takeValue(&file) || file.empty()) return needsValue("a file");
            o.frameDigests = file;
        } else if (name == "--redraw") {
            std::string v;
            if (!takeValue(&v)) return needsValue("damage, full or reference");
            if (!pickChoice(v,
                            {{"damage", RedrawMode::Damage}, {"full", RedrawMode::Full},
                             {"reference", RedrawMode::Reference}},
                            &o.redraw))
                return fail("option --redraw: '" + v + "' is not damage, full or reference");
        } else if (name == "--scale") {
            std::string v;
            if (!takeValue(&v)) return needsValue("a number");
            char* end = nullptr;
            double s = std::strtod(v.c_str(), &end);
            if (end == v.c_str() || *end != '\0' || !(s > 0.05 && s <= 4)) {
                return fail("option --scale: '" + v + "' is not a scale between 0.05 and 4");
            }
            o.scale = s;
        } else if (name == "--background") {
            std::string v;
            if (!takeValue(&v) || v.empty()) return needsValue("an image file");
            o.background = v;
        } else if (name == "--list") {
            o.list = true;
        } else if (name == "--json") {
            o.listJson = true;
        } else if (name == "--auto-start") {
            AutoStartOptions& a = o.autoStart;
            if (!takeValue(&a.module) || a.module.empty() || i + 1 >= argc) {
                return needsValue("a module (its program id or a part of its name) and on or off");
            }
            const std::string state = argv[++i];
            if (state != "on" && state != "off") {
                return fail("option --auto-start: '" + state + "' is neither on nor off");
            }
            a.on = state == "on";
            a.command = AutoStartCommand::One;
            cardCommands.push_back(name);
        } else if (name == "--auto-start-all") {
            std::string v;
            if (!takeValue(&v)) return needsValue("off");
            // Every module on at once is no way back: what was on is what a save recorded.
            if (v != "off") {
                return fail("option --auto-start-all: '" + v +
                            "': only off; --restore FILE switches back on what it switched off");
            }
            o.autoStart.command = AutoStartCommand::AllOff;
            cardCommands.push_back(name);
        } else if (name == "--restore") {
            std::string file;
            if (!takeValue(&file) || file.empty()) return needsValue("a file saved by --auto-start-all off --save");
            o.autoStart.restore = file;
            o.autoStart.command = AutoStartCommand::Restore;
            cardCommands.push_back(name);
        } else if (name == "--save") {
            std::string file;
            if (!takeValue(&file) || file.empty()) return needsValue("a file");
            o.autoStart.save = file;
        } else if (name == "--keep") {
            std::string module;
            if (!takeValue(&module) || module.empty()) {
                return needsValue("a module (its program id or a part of its name)");
            }
            o.autoStart.keep.push_back(module);
        } else if (name == "--dry-run") {
            o.autoStart.dryRun = true;
        } else if (name == "--swap-ab") {
            o.swapConfirm = true;
        } else if (isProgramFlag(argv[i])) {
            o.programArgs.push_back(arg);
        } else if (!arg.empty() && arg[0] == '-') {
            return fail("unknown option " + arg);
        } else {
            o.programArgs.push_back(arg);
        }
    }
    if (o.list) cardCommands.insert(cardCommands.begin(), "--list");
    if (cardCommands.size() > 1) {
        return fail("options " + cardCommands[0] + " and " + cardCommands[1] + " go one at a time");
    }
    const AutoStartOptions& a = o.autoStart;
    if (o.listJson && cardCommands.empty()) {
        return fail("option --json goes with --list, --auto-start, --auto-start-all or --restore");
    }
    if (!cardCommands.empty() && (o.headless || !o.script.empty())) {
        return fail("option " + cardCommands[0] + " runs no overlay: no --headless or --script");
    }
    if (a.command == AutoStartCommand::AllOff && a.save.empty()) {
        return fail("option --auto-start-all off needs --save FILE: the record that --restore FILE puts back");
    }
    if (!a.save.empty() && a.command != AutoStartCommand::AllOff) {
        return fail("option --save goes with --auto-start-all off");
    }
    if (!a.keep.empty() && a.command != AutoStartCommand::AllOff && a.command != AutoStartCommand::Restore) {
        return fail("option --keep goes with --auto-start-all or --restore");
    }
    if (a.dryRun && a.command == AutoStartCommand::None) {
        return fail("option --dry-run goes with --auto-start, --auto-start-all or --restore");
    }
    if (!o.script.empty() && !o.headless) o.headless = true;
    return ParseResult{std::move(o), {}, std::move(notices)};
}

}  // namespace velkorhost
