#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "velkorhost/card_modules.hpp"
#include "velkorhost/options.hpp"

namespace velkorhost {

/** What a run is to do to one module's auto-start. */
enum class Change : u8 {
    Off,   ///< delete its flag
    On,    ///< make its flag
    None,  ///< already as asked
    Kept,  ///< --keep: left as it is
};

struct ModuleChange {
    CardModule module;
    Change change = Change::None;
    bool done = false;       ///< the change was made (never in a dry run)
    bool autoStart = false;  ///< whether it starts at boot when the run ends
};

/** What a run of --auto-start, --auto-start-all or --restore did, or would do, and where it stopped. */
struct AutoStartRun {
    bool dryRun = false;
    /** In the order they are made; a failed module is among them, not done. */
    std::vector<ModuleChange> changes;
    /** The module the run stopped at; empty for a failure of the card as a whole, or none. */
    std::optional<size_t> failedModule;
    std::string failure;  ///< why the run stopped, in words; empty when it did not
    const char* operation = nullptr;  ///< the failed call, if a call failed
    Result result = 0;
    /** The record written, or that a dry run would write; empty without one. */
    std::filesystem::path record;
    /** What became of the record: written and kept, or written and taken back (it recorded nothing done). */
    bool recordKept = false;
    bool recordTakenBack = false;
    AutoStartCommand command = AutoStartCommand::None;

    bool failed() const { return !failure.empty(); }
    size_t doneCount() const;
};

/** The run as --list's tables, one a kind of change, then the failure and the record, for a person. */
std::string formatAutoStartText(const AutoStartRun& run);

/**
 * The run as one JSON object, for scripts:
 *
 *     {"dry_run": bool,
 *      "modules": [{"program_id", "name" (null: not listed), "directory" (null: none),
 *                   "change": "off" | "on" | "none" | "kept", "done": bool, "auto_start": bool}...],
 *      "record": null | "FILE", "error": null | {"program_id" (null: the card), "message",
 *                                                "operation", "result"}}
 */
std::string formatAutoStartJson(const AutoStartRun& run);

/** One line for standard error on a failure: which module, why, and how far the run got. */
std::string describeAutoStartFailure(const AutoStartRun& run);

}  // namespace velkorhost
