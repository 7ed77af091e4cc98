/*
 * Renders a finished auto-start run in three forms: grouped text tables, one JSON object, and a
 * single line for a failure. Each reads the same AutoStartRun and changes nothing in it. A row's
 * change and done flag decide which text group it falls into, while failedModule, an index into
 * changes, singles out the row the run stopped at. The text forms pass card names through
 * printableText; the JSON keeps them as they are and leaves escaping to the library.
 */
#include "velkorhost/auto_start_report.hpp"

#include <nlohmann/json.hpp>

#include "velkorhost/printable_text.hpp"
#include "velkorhost/skip_words.hpp"

namespace velkorhost {

namespace {

using Json = nlohmann::ordered_json;

/** A kind of row: the change, whether it was made, and what the heading says of it. */
struct Group {
    // Both change and done must equal the row's for it to be listed under the heading.
    Change change;
    bool done;
    const char* heading;
};

std::string moduleName(const CardModule& module) {
    return module.listed ? printableText(module.name) : "(not listed)";
}

// For messages, where the id must stand beside the name; the tables give the id its own column and
// use moduleName.
std::string moduleLabel(const CardModule& module) {
    return formatProgramId(module.programId) + (module.listed ? " (" + printableText(module.name) + ")" : " (not listed)");
}

void addGroup(std::string& out, const AutoStartRun& run, const Group& group) {
    bool any = false;
    for (size_t i = 0; i < run.changes.size(); i++) {
        const ModuleChange& row = run.changes[i];
        // The failed module is left out, since the "Failed:" line already names it. An empty
        // failedModule equals no index, so then no row is skipped.
        if (row.change != group.change || row.done != group.done || run.failedModule == i) continue;
        // The heading waits for the first matching row, so a group without rows adds nothing, not
        // even a blank line.
        if (!any) {
            if (!out.empty()) out += "\n";
            out += std::string(group.heading) + "\n  " + tableCell("program id", 18) + tableCell("auto start", 10) +
                   "name\n";
        }
        any = true;
        // The width of 18 is the length of a formatted id: 0x and 16 hex digits.
        out += "  " + tableCell(formatProgramId(row.module.programId), 18) + tableCell(row.autoStart ? "yes" : "no", 10) +
               moduleName(row.module) + "\n";
    }
}

const char* changeCode(Change change) {
    switch (change) {
        case Change::Off: return "off";
        case Change::On: return "on";
        case Change::None: return "none";
        case Change::Kept: return "kept";
    }
    // Reached only by a value outside the enumeration. Without a default label, compilers can warn
    // when a new Change is not handled above.
    return "none";
}

}  // namespace

size_t AutoStartRun::doneCount() const {
    size_t done = 0;
    // A bool adds 0 or 1.
    for (const ModuleChange& row : changes) done += row.done;
    return done;
}

std::string formatAutoStartText(const AutoStartRun& run) {
    std::string out;
    // A dry run's planned rows have done unset, a real run's finished rows have it set; the
    // headings follow from that.
    if (run.dryRun) {
        addGroup(out, run, {Change::Off, false, "Would switch off (a dry run: nothing is written): these would no "
                                                "longer start at boot."});
        addGroup(out, run, {Change::On, false, "Would switch on (a dry run: nothing is written): these would start "
                                               "at boot."});
    } else {
        addGroup(out, run, {Change::Off, true, "Switched off: these no longer start at boot."});
        addGroup(out, run, {Change::On, true, "Switched on: these start at boot."});
    }
    if (run.failed()) {
        if (!out.empty()) out += "\n";
        out += "Failed: ";
        if (run.failedModule) out += moduleLabel(run.changes[*run.failedModule].module) + ": ";
        out += printableText(run.failure) + ".\n";
        if (run.doneCount() == 0) out += "Nothing changed.\n";
        // Rows the run did not get to. If the second of three switch-offs fails, the first is
        // under "Switched off", the second on the "Failed:" line and the third here. A dry run has
        // listed its undone rows above already.
        if (!run.dryRun) {
            addGroup(out, run, {Change::Off, false, "Not switched off: the run stopped at the failure; these still "
                                                    "start at boot."});
            addGroup(out, run, {Change::On, false, "Not switched on: the run stopped at the failure; these still do "
                                                   "not start at boot."});
        }
    }
    // These rows are matched with done unset, in dry and real runs alike, so a row marked None or
    // Kept must not have done set or it drops out of the text.
    addGroup(out, run, {Change::None, false, "Unchanged: already as asked."});
    addGroup(out, run, {Change::Kept, false, "Kept: left as they are."});

    // Still empty only when nothing failed and no row fell into a group, as with a run that has no
    // changes.
    if (out.empty()) {
        out = run.command == AutoStartCommand::Restore ? "The record holds no module: nothing to switch on.\n"
                                                       : "Nothing starts at boot: nothing to switch off.\n";
    }
    if (!run.record.empty()) {
        const std::string file = printableText(run.record.string());
        // A failed dry run promises no file. When neither flag below is set either, the record
        // goes unmentioned.
        if (run.dryRun && !run.failed()) {
            out += "\nWould save " + file + " (a dry run: not written).\n";
        } else if (run.recordKept) {
            out += "\nSaved " + file + ": it records what was switched off; --restore " + file +
                   " switches it back on.\n";
        } else if (run.recordTakenBack) {
            out += "\n" + file + " was taken back: nothing was switched off.\n";
        }
    }
    return out;
}

std::string formatAutoStartJson(const AutoStartRun& run) {
    Json out;
    out["dry_run"] = run.dryRun;
    out["modules"] = Json::array();
    for (const ModuleChange& row : run.changes) {
        const CardModule& module = row.module;
        // Rows keep the order of the run instead of being grouped, and the failed one is among
        // them. An unlisted module has a null name, which differs from a listed one with an empty
        // name.
        out["modules"].push_back(Json{
            {"program_id", formatProgramId(module.programId)},
            {"name", module.listed ? Json(module.name) : Json(nullptr)},
            {"directory", module.directory.empty() ? Json(nullptr) : Json(module.directory)},
            {"change", changeCode(row.change)},
            {"done", row.done},
            {"auto_start", row.autoStart},
        });
    }
    // The path appears only if the record was kept, so a reader of the JSON can take it as a file
    // to restore from.
    out["record"] = run.recordKept ? Json(run.record.string()) : Json(nullptr);
    if (run.failed()) {
        // The operation and the result are null together: without an operation there is no result
        // code to report. On success the "error" key stays, holding null.
        out["error"] = Json{
            {"program_id",
             run.failedModule ? Json(formatProgramId(run.changes[*run.failedModule].module.programId)) : Json(nullptr)},
            {"message", run.failure},
            {"operation", run.operation != nullptr ? Json(run.operation) : Json(nullptr)},
            {"result", run.operation != nullptr ? Json(formatResult(run.result)) : Json(nullptr)},
        };
    } else {
        out["error"] = nullptr;
    }
    // Names that are not valid UTF-8 would make dump throw; the replace handler substitutes the
    // bad bytes.
    return out.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Meant for a run that has failed, and returned without a line end. With two changes made it ends
// "; stopped there, 2 changed before it (listed on standard output)".
std::string describeAutoStartFailure(const AutoStartRun& run) {
    std::string line;
    if (run.failedModule) line += moduleLabel(run.changes[*run.failedModule].module) + ": ";
    line += printableText(run.failure);
    const size_t done = run.doneCount();
    if (done == 0) return line + "; nothing changed";
    return line + "; stopped there, " + std::to_string(done) + " changed before it (listed on standard output)";
}

}  // namespace velkorhost
