// --auto-start, --auto-start-all off and --restore, run on a card from the PC: each plans which
// boot2 flags to switch, looks at them, switches them and keeps a record for --restore.
#include "velkorhost/auto_start.hpp"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "module_paths.hpp"
#include "nxhost/heap.hpp"
#include "nxhost/results.hpp"
#include "velkorhost/auto_start_record.hpp"
#include "velkorhost/auto_start_report.hpp"
#include "velkorhost/card_modules.hpp"
#include "velkorhost/list_catalogue.hpp"
#include "velkorhost/printable_text.hpp"
#include "velkorhost/skip_words.hpp"

namespace velkorhost {

namespace {

constexpr Result PathNotFound = nxhost::fsResult(FsError_PathNotFound);
constexpr Result PermissionDenied = nxhost::fsResult(FsError_PermissionDenied);

/** What one run needs, and what it found: runApplication takes a plain function. */
struct Context {
    const HostOptions* options = nullptr;
    const AutoStartRecord* record = nullptr;  ///< --restore's
    AutoStartRun run;
    /** What the command line asks that the card cannot give; nothing is changed then. */
    std::string usageError;
};
Context* g_context = nullptr;

const char* commandName(AutoStartCommand command) {
    switch (command) {
        case AutoStartCommand::One: return "--auto-start";
        case AutoStartCommand::AllOff: return "--auto-start-all";
        case AutoStartCommand::Restore: return "--restore";
        case AutoStartCommand::None: break;
    }
    return "";
}

/** " (OP: RESULT)", and what a denial most likely means for that kind of call. */
std::string failedCallWords(const char* operation, Result result) {
    std::string words = std::string(" (") + operation + ": " + formatResult(result) + ")";
    if (result != PermissionDenied) return words;
    if (std::string_view(operation) == "fsFsGetEntryType") {
        return words + ": the way leads out of the card, which is never followed, or may not be read";
    }
    return words + ": the card is read-only, or this user may not write it";
}

/** The run stops at @p module (or at the card, without one); @p why names the failed call itself. */
void stopAt(AutoStartRun& run, std::optional<size_t> module, std::string why, const char* operation = nullptr,
            Result result = 0) {
    run.failedModule = module;
    run.failure = std::move(why);
    run.operation = operation;
    run.result = result;
}

/** What stands at the path in pathBuffer. */
struct Lookup {
    bool exists = false;
    FsDirEntryType type = FsDirEntryType_File;
};

/** Looks at the path in pathBuffer, @p what of the run's row @p index; false when the run stopped there. */
bool lookUp(FsFileSystem* fs, AutoStartRun& run, size_t index, const char* what, Lookup* found) {
    const Result rc = fsFsGetEntryType(fs, pathBuffer, &found->type);
    found->exists = R_SUCCEEDED(rc);
    if (R_SUCCEEDED(rc) || rc == PathNotFound) return true;
    stopAt(run, index, std::string(what) + " cannot be looked at" + failedCallWords("fsFsGetEntryType", rc),
           "fsFsGetEntryType", rc);
    return false;
}

/**
 * Looks at the flag of the run's row @p index: sets whether it starts at boot, and whether a flag
 * could be made there. False when the run stopped at it.
 */
bool lookAtFlag(FsFileSystem* fs, AutoStartRun& run, size_t index, bool wantOn) {
    ModuleChange& row = run.changes[index];
    formatFlagPath(row.module.programId);
    Lookup flag;
    if (!lookUp(fs, run, index, "its flags/boot2.flag", &flag)) return false;
    row.autoStart = flag.exists && flag.type == FsDirEntryType_File;
    if (!wantOn || row.autoStart) return true;

    // What would stop the flag being made is found before anything is changed.
    if (flag.exists) {
        stopAt(run, index, "flags/boot2.flag is a directory, not a file");
        return false;
    }
    if (row.module.directory.empty()) {
        stopAt(run, index,
               "the card has no directory " + std::string(ContentsPath) + "/" +
                   formatProgramId(row.module.programId).substr(2) + " to hold its flag, and none is made here");
        return false;
    }
    formatFlagsDirectory(row.module.programId);
    Lookup flags;
    if (!lookUp(fs, run, index, "its flags directory", &flags)) return false;
    if (flags.exists && flags.type != FsDirEntryType_Dir) {
        stopAt(run, index, "flags is a file, not a directory");
        return false;
    }
    return true;
}

/** Adds @p module's row for the change @p intended, looked at; false when the run stopped at it. */
bool addRow(FsFileSystem* fs, AutoStartRun& run, const CardModule& module, Change intended) {
    run.changes.push_back(ModuleChange{module, intended});
    return lookAtFlag(fs, run, run.changes.size() - 1, intended == Change::On);
}

/** The programs that --keep names among @p programs; false with the usage error for one that names none. */
bool keptPrograms(Context& c, const std::vector<NamedProgram>& programs, std::set<u64>* kept) {
    for (const std::string& text : c.options->autoStart.keep) {
        const ModuleMatch match = matchModule(programs, text);
        if (!match.programId) {
            c.usageError = "--keep: " + match.error;
            return false;
        }
        kept->insert(*match.programId);
    }
    return true;
}

void planOne(Context& c, FsFileSystem* fs, const CardModules& card) {
    const AutoStartOptions& a = c.options->autoStart;
    const ModuleMatch match = matchModule(card.names, a.module);
    if (!match.programId) {
        c.usageError = match.error;
        return;
    }
    if (!addRow(fs, c.run, *card.find(*match.programId), a.on ? Change::On : Change::Off)) return;
    ModuleChange& row = c.run.changes.back();
    if (row.autoStart == a.on) row.change = Change::None;
}

void planAllOff(Context& c, FsFileSystem* fs, const CardModules& card) {
    std::set<u64> kept;
    if (!keptPrograms(c, card.names, &kept)) return;
    for (const CardModule& module : card.modules) {
        const bool keep = kept.count(module.programId) > 0;
        // Without a program directory there is no flag: only boot2's directories start at boot.
        if (module.directory.empty()) {
            if (keep) c.run.changes.push_back(ModuleChange{module, Change::Kept});
            continue;
        }
        if (!addRow(fs, c.run, module, keep ? Change::Kept : Change::Off)) return;
        if (!keep && !c.run.changes.back().autoStart) c.run.changes.pop_back();
    }
}

void planRestore(Context& c, FsFileSystem* fs, const CardModules& card) {
    std::vector<NamedProgram> recorded;
    for (const RecordedModule& module : c.record->switchedOff) {
        if (std::none_of(recorded.begin(), recorded.end(),
                         [&](const NamedProgram& p) { return p.programId == module.programId; })) {
            recorded.push_back(NamedProgram{module.programId, module.name});
        }
    }
    std::set<u64> kept;
    if (!keptPrograms(c, recorded, &kept)) return;

    // A record of modules this card does not hold is another card's.
    std::string missing;
    size_t missingCount = 0;
    for (const NamedProgram& program : recorded) {
        const CardModule* module = card.find(program.programId);
        if (kept.count(program.programId) > 0 || (module != nullptr && !module->directory.empty())) continue;
        missing += std::string(missingCount++ == 0 ? "" : ", ") + formatProgramId(program.programId);
        if (!program.name.empty()) missing += " (" + printableText(program.name) + ")";
    }
    if (missingCount > 0) {
        c.usageError = printableText(c.options->autoStart.restore.string()) + " is not a record of this card: " +
                       std::string(ContentsPath) + " has no directory for " +
                       (missingCount == 1 ? "one module" : std::to_string(missingCount) + " modules") +
                       " it switched off: " + missing +
                       "; if they were removed since, leave them out with --keep ID";
        return;
    }

    for (const NamedProgram& program : recorded) {
        const CardModule* found = card.find(program.programId);
        const CardModule module = found != nullptr ? *found : CardModule{program.programId, "", program.name, !program.name.empty()};
        const bool keep = kept.count(program.programId) > 0;
        if (keep && module.directory.empty()) {
            c.run.changes.push_back(ModuleChange{module, Change::Kept});
            continue;
        }
        if (!addRow(fs, c.run, module, keep ? Change::Kept : Change::On)) return;
        ModuleChange& row = c.run.changes.back();
        if (row.change == Change::On && row.autoStart) row.change = Change::None;
    }
}

/** Makes the run's changes in order, stopping at the first that fails. */
void apply(FsFileSystem* fs, AutoStartRun& run) {
    for (size_t i = 0; i < run.changes.size(); i++) {
        ModuleChange& row = run.changes[i];
        const u64 id = row.module.programId;
        if (row.change == Change::Off) {
            formatFlagPath(id);
            if (const Result rc = fsFsDeleteFile(fs, pathBuffer); R_FAILED(rc)) {
                stopAt(run, i, "flags/boot2.flag cannot be deleted" + failedCallWords("fsFsDeleteFile", rc),
                       "fsFsDeleteFile", rc);
                return;
            }
        } else if (row.change == Change::On) {
            formatFlagsDirectory(id);
            Lookup flags;
            if (!lookUp(fs, run, i, "its flags directory", &flags)) return;
            bool madeFlags = false;
            if (!flags.exists) {
                if (const Result rc = fsFsCreateDirectory(fs, pathBuffer); R_FAILED(rc)) {
                    stopAt(run, i, "its flags directory cannot be made" + failedCallWords("fsFsCreateDirectory", rc),
                           "fsFsCreateDirectory", rc);
                    return;
                }
                madeFlags = true;
            }
            formatFlagPath(id);
            if (const Result rc = fsFsCreateFile(fs, pathBuffer, 0, 0); R_FAILED(rc)) {
                stopAt(run, i,
                       "flags/boot2.flag cannot be made" + failedCallWords("fsFsCreateFile", rc) +
                           (madeFlags ? "; the flags directory made for it stays, empty" : ""),
                       "fsFsCreateFile", rc);
                return;
            }
        } else {
            continue;
        }
        row.done = true;
        row.autoStart = row.change == Change::On;
    }
}

/** What --auto-start-all off saves: the modules it is about to switch off. */
AutoStartRecord recordOf(const AutoStartRun& run) {
    AutoStartRecord record;
    for (const ModuleChange& row : run.changes) {
        if (row.change != Change::Off) continue;
        record.switchedOff.push_back(
            RecordedModule{row.module.programId, row.module.directory, row.module.listed ? row.module.name : ""});
    }
    return record;
}

void switchOnCard(Context& c, FsFileSystem* fs) {
    const AutoStartOptions& a = c.options->autoStart;
    AutoStartRun& run = c.run;
    const CardModules card = surveyCard();
    // Not every entry seen: a name could match another module, and "every" would miss some.
    if (card.outcome.stop != ScanStop::Completed) {
        stopAt(run, std::nullopt, describeScanStop(card.outcome), failedOperation(card.outcome), card.outcome.result);
        return;
    }
    if (const Result rc = fsOpenSdCardFileSystem(fs); R_FAILED(rc)) {
        stopAt(run, std::nullopt, "the SD card cannot be opened" + failedCallWords("fsOpenSdCardFileSystem", rc),
               "fsOpenSdCardFileSystem", rc);
        return;
    }

    switch (a.command) {
        case AutoStartCommand::One: planOne(c, fs, card); break;
        case AutoStartCommand::AllOff: planAllOff(c, fs, card); break;
        case AutoStartCommand::Restore: planRestore(c, fs, card); break;
        case AutoStartCommand::None: break;
    }
    if (run.failed() && run.failedModule) {
        // Stopped while looking: what comes after it was never looked at, so the failure alone is known.
        run.changes = {run.changes[*run.failedModule]};
        run.failedModule = 0;
    }
    if (!c.usageError.empty() || run.failed() || run.dryRun) return;

    // The way back is safe on the PC before the card changes.
    if (!run.record.empty()) {
        if (auto why = writeNewFile(run.record, formatAutoStartRecord(recordOf(run)))) {
            c.usageError = "--save " + printableText(run.record.string()) + ": " + *why;
            return;
        }
        run.recordKept = true;
    }
    apply(fs, run);
    // A record of changes that never happened would only stand in the way of the next try.
    if (run.failed() && run.doneCount() == 0 && run.recordKept) {
        std::error_code ec;
        run.recordTakenBack = std::filesystem::remove(run.record, ec);
        run.recordKept = !run.recordTakenBack;
    }
}

int autoStartEntry(int, char**) {
    // The PC's work on the card: nothing of it is the overlay's, nor held to the overlay's heap.
    const nxhost::heap::StandInCode pcWork;
    FsFileSystem fs{};
    switchOnCard(*g_context, &fs);
    if (serviceIsActive(&fs.s)) fsFsClose(&fs);
    return 0;
}

}  // namespace

int switchAutoStart(const HostOptions& options, const char* name) {
    const AutoStartOptions& a = options.autoStart;
    const char* command = commandName(a.command);
    if (!options.sdGiven) {
        std::fprintf(stderr, "%s: %s needs --sd DIR, the card to change\n", name, command);
        return 2;
    }

    Context context;
    context.options = &options;
    context.run.command = a.command;
    context.run.dryRun = a.dryRun;
    AutoStartRecord record;
    if (a.command == AutoStartCommand::Restore) {
        RecordRead read = readAutoStartRecord(a.restore);
        if (!read.record) {
            std::fprintf(stderr, "%s: --restore %s: %s\n", name, printableText(a.restore.string()).c_str(),
                         read.error.c_str());
            return 2;
        }
        record = std::move(*read.record);
        context.record = &record;
    }
    if (a.command == AutoStartCommand::AllOff) {
        if (auto why = unusableRecordFile(a.save, options.console.sdRoot)) {
            std::fprintf(stderr, "%s: --save %s: %s\n", name, printableText(a.save.string()).c_str(), why->c_str());
            return 2;
        }
        context.run.record = a.save;
    }

    g_context = &context;
    runOnCard(options, autoStartEntry);
    g_context = nullptr;

    if (!context.usageError.empty()) {
        std::fprintf(stderr, "%s: %s: %s\n", name, command, context.usageError.c_str());
        return 2;
    }
    const AutoStartRun& run = context.run;
    const std::string report = options.listJson ? formatAutoStartJson(run) : formatAutoStartText(run);
    std::fputs(report.c_str(), stdout);
    std::fflush(stdout);
    if (run.failed()) {
        std::fprintf(stderr, "%s: %s: %s\n", name, command, describeAutoStartFailure(run).c_str());
        return 1;
    }
    return 0;
}

}  // namespace velkorhost
