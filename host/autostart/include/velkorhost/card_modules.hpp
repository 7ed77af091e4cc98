#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue_scan.hpp"

namespace velkorhost {

/** A program of the card: one that boot2 may start (a program directory), or a listed module. */
struct CardModule {
    u64 programId = 0;
    /** The program directory, which holds the flags, as the card spells it; empty when the card has none. */
    std::string directory;
    /** What the main screen lists it as; empty when it is not listed. */
    std::string name;
    bool listed = false;
};

/** A name a program goes by, for matching what the command line names: empty for one not listed. */
struct NamedProgram {
    u64 programId = 0;
    std::string name;
};

/** The card's programs as the overlay's scan finds them and boot2 starts them. */
struct CardModules {
    ScanOutcome outcome;
    /** The listed modules in the main screen's order, then the other program directories by id; one each. */
    std::vector<CardModule> modules;
    /** Every listed name (two manifests may name one program), then the directories listed by none. */
    std::vector<NamedProgram> names;

    const CardModule* find(u64 programId) const;
};

/**
 * Scans the card of the current console as the main screen does, with the program directories
 * beside the listed modules. Needs the program's services open (the start hook's).
 */
CardModules surveyCard();

/** The program a directory is named after: 16 hex digits in either case, as boot2 reads them. */
std::optional<u64> programDirectoryId(std::string_view name);

/** A module named on the command line, or why the text names none. */
struct ModuleMatch {
    std::optional<u64> programId;
    std::string error;  ///< unknown or ambiguous, with the candidates, one a line
};

/**
 * The program @p text names among @p programs: a program id (as --list prints it, or without
 * 0x, in any case), else the one program a part of whose name it is, ignoring case.
 */
ModuleMatch matchModule(const std::vector<NamedProgram>& programs, const std::string& text);

}  // namespace velkorhost
