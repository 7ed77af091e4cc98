#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "nxhost/console.hpp"
#include "nxhost/kernel.hpp"
#include "nxhost/operations.hpp"

namespace velkorhost {

/** How the overlay's renderer draws its frames. */
enum class RedrawMode {
    Damage,     ///< only what changed since the buffer's last frame (the overlay's own way)
    Full,       ///< every frame whole
    Reference,  ///< every frame whole, pixel by pixel: what the other two must equal
};

/** What the host program does to the card instead of running the overlay, if anything. */
enum class AutoStartCommand {
    None,
    One,      ///< --auto-start ID on|off
    AllOff,   ///< --auto-start-all off --save FILE
    Restore,  ///< --restore FILE
};

/** Switching auto-start on the card itself, for a console that no longer boots. */
struct AutoStartOptions {
    AutoStartCommand command = AutoStartCommand::None;
    std::string module;  ///< --auto-start: a program id or a part of a listed name
    bool on = false;     ///< --auto-start: on or off
    std::filesystem::path save;     ///< --auto-start-all: the record of what was switched off
    std::filesystem::path restore;  ///< --restore: a record to switch back on
    std::vector<std::string> keep;  ///< modules left as they are, named as the one of --auto-start
    bool dryRun = false;
};

/** What the command line asks of the host program. */
struct HostOptions {
    nxhost::ConsoleConfig console;
    bool sdGiven = false;
    bool headless = false;
    std::filesystem::path script;
    /** Headless runs: the virtual clock (reproducible) or real time. */
    nxhost::ClockMode clock = nxhost::ClockMode::Virtual;
    /** Where a script's screenshots go; empty: the current directory. */
    std::filesystem::path outDir;
    /** Headless runs: a file that gets a line for every frame presented; empty: none. */
    std::filesystem::path frameDigests;
    RedrawMode redraw = RedrawMode::Damage;
    double scale = 0;  ///< window scale; 0 fits the desktop
    std::filesystem::path background;
    bool swapConfirm = false;
    bool help = false;
    /** Print the catalogue the main screen would show, and why entries are missing, instead of running. */
    bool list = false;
    bool listJson = false;  ///< --json: the listing, or what an auto-start switch changed, as JSON
    AutoStartOptions autoStart;
    bool version = false;
    /** The console's own binary to run instead of the built-in program; empty: none. */
    std::filesystem::path consoleBinary;
    /** The program's own arguments, as it sees them on the console (argv[0] first). */
    std::vector<std::string> programArgs;
};

struct ParseResult {
    std::optional<HostOptions> options;
    std::string error;  ///< set when options is empty
    /** What a value was taken as where that is not what it spells (--lang ja-JP), for standard error. */
    std::vector<std::string> notices;
};

/**
 * Parses the host options; the program's own arguments pass through. A --fail rule may name one
 * of @p systemCalls, in a run with --console-binary only.
 */
ParseResult parseOptions(int argc, const char* const* argv, const nxhost::AddedOperations* systemCalls = nullptr);

/**
 * The options' part of the usage text, section by section, from the same table
 * that parseOptions reads, ending with how the program's own arguments pass.
 */
std::string optionsUsage();

/** Parses a program id: up to 16 hex digits, optional 0x. */
std::optional<u64> parseProgramId(const std::string& text);

/** A program id as messages write it: 0x and 16 hex digits. */
std::string formatProgramId(u64 id);

}  // namespace velkorhost
