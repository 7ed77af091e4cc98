#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "nxhost/operations.hpp"
#include "velkorhost/options.hpp"

namespace velkorhost::options_detail {

/** What the command line has given so far. */
struct Parsing {
    HostOptions options;
    std::vector<std::string> notices;
    /** The options that work on the card instead of running the overlay, in the order given. */
    std::vector<std::string> cardCommands;
    /** The system calls a --fail rule may name (in a console-binary run), or nullptr. */
    const nxhost::AddedOperations* systemCalls = nullptr;
    /** The first --fail rule that names one, as given: it needs --console-binary. */
    std::string systemCallRule;
};

/**
 * Why a value cannot be used, written after the value in quotes ("'x' is not a
 * program id"), or nothing when it was taken.
 */
using Refusal = std::optional<std::string>;

/** Takes an option's values into @p parsing; the last value is the one a refusal quotes. */
using Setter = Refusal (*)(Parsing& parsing, const std::vector<std::string>& values);

enum class Section { Console, Listing, AutoStart, FrontEnd };

/** One host option: how it is spelt, what it takes, what it sets, and its usage lines. */
struct OptionEntry {
    const char* name;
    const char* alias;     ///< another spelling (-h), or nullptr
    const char* argument;  ///< its value as the usage writes it; nullptr for a switch
    const char* needs;     ///< what "option NAME needs ..." says is missing
    int values;            ///< 0, 1 or 2: the first may be --name=VALUE, a second is always its own argument
    bool emptyRefused;     ///< an empty value counts as missing
    Section section;
    const char* help;      ///< usage lines joined by newlines; nullptr: shown with another option
    Setter set;
};

struct SectionEntry {
    Section section;
    const char* title;   ///< may run over several lines
    const char* footer;  ///< indented under the section's options, or nullptr
};

std::span<const OptionEntry> optionTable();
std::span<const SectionEntry> sectionTable();

}  // namespace velkorhost::options_detail
