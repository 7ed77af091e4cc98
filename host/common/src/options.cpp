// The host program's command line: every option read and checked into HostOptions through the
// option table, with one line saying what is wrong with the first that cannot be used.
#include "velkorhost/options.hpp"

#include <strings.h>

#include <cinttypes>
#include <cstdio>
#include <string_view>
#include <utility>

#include "nxhost/numbers.hpp"
#include "option_table.hpp"

namespace velkorhost {

namespace {

using options_detail::OptionEntry;
using options_detail::Parsing;

// Flags of the program that pass through as it would get them on the console.
bool isProgramFlag(const char* arg) { return strcasecmp(arg, "--skipCombo") == 0; }

const OptionEntry* findOption(std::string_view name) {
    for (const OptionEntry& entry : options_detail::optionTable()) {
        if (name == entry.name || (entry.alias != nullptr && name == entry.alias)) return &entry;
    }
    return nullptr;
}

/** The command line as a cursor: arguments taken one by one, an option's values with them. */
class Arguments {
public:
    Arguments(int argc, const char* const* argv) : m_argc(argc), m_argv(argv) {}

    bool done() const { return m_next >= m_argc; }
    const char* take() { return m_argv[m_next++]; }

    /** The values @p entry takes, the first from "--opt=VALUE" when given so; false when some are missing. */
    bool takeValues(const OptionEntry& entry, const std::optional<std::string>& inlineValue,
                    std::vector<std::string>* values) {
        for (int n = 0; n < entry.values; n++) {
            if (n == 0 && inlineValue) {
                values->push_back(*inlineValue);
            } else if (done()) {
                return false;
            } else {
                values->push_back(take());
            }
            if (entry.emptyRefused && values->back().empty()) return false;
        }
        return true;
    }

private:
    int m_argc;
    const char* const* m_argv;
    int m_next = 1;
};

/** Takes one option and its values; the error it makes, or nothing. */
std::optional<std::string> takeOption(const OptionEntry& entry, const std::string& name,
                                      const std::optional<std::string>& inlineValue, Arguments& args, Parsing& p) {
    // "--headless=no" would otherwise run headless.
    if (entry.values == 0 && inlineValue) return "option " + name + " takes no value";
    std::vector<std::string> values;
    if (!args.takeValues(entry, inlineValue, &values)) return "option " + name + " needs " + entry.needs;
    if (auto why = entry.set(p, values)) return "option " + name + ": '" + values.back() + "'" + *why;
    return std::nullopt;
}

/** Reads every argument into @p p; the first error, or nothing. */
std::optional<std::string> takeArguments(Arguments& args, Parsing& p) {
    while (!args.done()) {
        const char* raw = args.take();
        const std::string arg = raw;
        if (arg == "--") {
            while (!args.done()) p.options.programArgs.push_back(args.take());
            break;
        }
        // Options that take a value accept "--opt VALUE" and "--opt=VALUE".
        std::string name = arg;
        std::optional<std::string> inlineValue;
        if (arg.rfind("--", 0) == 0) {
            if (auto eq = arg.find('='); eq != std::string::npos) {
                name = arg.substr(0, eq);
                inlineValue = arg.substr(eq + 1);
            }
        }
        if (const OptionEntry* entry = findOption(name)) {
            if (auto error = takeOption(*entry, name, inlineValue, args, p)) return error;
        } else if (!isProgramFlag(raw) && !arg.empty() && arg[0] == '-') {
            return "unknown option " + arg;
        } else {
            p.options.programArgs.push_back(arg);
        }
    }
    return std::nullopt;
}

/** Options that each make sense only beside another, or not beside one. */
std::optional<std::string> refuseCombinations(Parsing& p) {
    const HostOptions& o = p.options;
    std::vector<std::string>& commands = p.cardCommands;
    if (o.list) commands.insert(commands.begin(), "--list");
    if (commands.size() > 1) return "options " + commands[0] + " and " + commands[1] + " go one at a time";
    if (o.listJson && commands.empty()) {
        return "option --json goes with --list, --auto-start, --auto-start-all or --restore";
    }
    if (!commands.empty() && (o.headless || !o.script.empty())) {
        return "option " + commands[0] + " runs no overlay: no --headless or --script";
    }
    const AutoStartOptions& a = o.autoStart;
    if (a.command == AutoStartCommand::AllOff && a.save.empty()) {
        return "option --auto-start-all off needs --save FILE: the record that --restore FILE puts back";
    }
    if (!a.save.empty() && a.command != AutoStartCommand::AllOff) return "option --save goes with --auto-start-all off";
    if (!a.keep.empty() && a.command != AutoStartCommand::AllOff && a.command != AutoStartCommand::Restore) {
        return "option --keep goes with --auto-start-all or --restore";
    }
    if (a.dryRun && a.command == AutoStartCommand::None) {
        return "option --dry-run goes with --auto-start, --auto-start-all or --restore";
    }
    if (!p.systemCallRule.empty() && o.consoleBinary.empty()) {
        return "option --fail: '" + p.systemCallRule +
               "' names a system call: it applies only to console-binary runs (--console-binary FILE)";
    }
    return std::nullopt;
}

/** Each line of @p text after a newline, indented by @p indent. */
std::string indented(const char* text, size_t indent) {
    std::string out;
    for (const char* c = text; *c != '\0'; c++) {
        out += *c;
        if (*c == '\n') out.append(indent, ' ');
    }
    return out;
}

std::string usageLines(const OptionEntry& entry) {
    constexpr size_t HelpColumn = 24;
    std::string label = "  ";
    if (entry.alias != nullptr) label += std::string(entry.alias) + ", ";
    label += entry.name;
    if (entry.argument != nullptr) label += std::string(" ") + entry.argument;
    // A label too long to leave two blanks before the help puts the help on the next line.
    label += label.size() + 2 <= HelpColumn ? std::string(HelpColumn - label.size(), ' ')
                                            : "\n" + std::string(HelpColumn, ' ');
    return label + indented(entry.help, HelpColumn) + "\n";
}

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

ParseResult parseOptions(int argc, const char* const* argv, const nxhost::AddedOperations* systemCalls) {
    Parsing p;
    p.systemCalls = systemCalls;
    p.options.programArgs.push_back(argc > 0 ? argv[0] : "velkor");
    Arguments args(argc, argv);
    std::optional<std::string> error = takeArguments(args, p);
    if (!error) error = refuseCombinations(p);
    if (error) return ParseResult{std::nullopt, std::move(*error), {}};
    if (!p.options.script.empty()) p.options.headless = true;
    return ParseResult{std::move(p.options), {}, std::move(p.notices)};
}

std::string optionsUsage() {
    std::string out;
    for (const options_detail::SectionEntry& section : options_detail::sectionTable()) {
        out += std::string(section.title) + "\n";
        for (const OptionEntry& entry : options_detail::optionTable()) {
            if (entry.section == section.section && entry.help != nullptr) out += usageLines(entry);
        }
        if (section.footer != nullptr) out += "  " + indented(section.footer, 2) + "\n";
        out += "\n";
    }
    return out + "Program arguments such as --skipCombo are passed to the overlay; so is\neverything after --.\n";
}

}  // namespace velkorhost
