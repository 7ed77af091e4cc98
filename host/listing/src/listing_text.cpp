/*
 * Builds the listing for a person as one string: a failure line, an empty-catalogue line or two
 * sections, then the skipped entries, then a note. The first three exclude one another, but
 * skipped entries can follow whichever was written. Names from the card go through printableText
 * first, so tableCell pads by what is really printed.
 */
#include "velkorhost/listing_text.hpp"

#include <algorithm>

#include "module_paths.hpp"
#include "velkorhost/options.hpp"
#include "velkorhost/printable_text.hpp"
#include "velkorhost/skip_words.hpp"

namespace velkorhost {

namespace {

/* Longer directory names push their reason along rather than widen every row. */
constexpr size_t MaxDirectoryColumn = 40;

void addSection(std::string& out, const char* heading, const CatalogueReport& report, bool needReboot) {
    out += heading;
    out += "\n";
    bool any = false;
    for (const ListedModule& module : report.modules) {
        if (module.needReboot != needReboot) continue;
        // The column heads wait for the first matching module, so an empty section shows only
        // "none".
        if (!any) {
            out += "  " + tableCell("program id", 18) + tableCell("running", 7) + tableCell("auto start", 10) + "name\n";
        }
        any = true;
        out += "  " + tableCell(formatProgramId(module.programId), 18) + tableCell(module.running ? "On" : "Off", 7) +
               tableCell(module.autoStart ? "yes" : "no", 10) + printableText(module.name) + "\n";
    }
    if (!any) out += "  none\n";
}

}  // namespace

std::string formatListingText(const CatalogueReport& report) {
    std::string out;
    if (!report.outcome.scanned) {
        out += "Scan failed! " + describeScanStop(report.outcome) + "\n";
    } else if (report.modules.empty()) {
        out += "No sysmodules found!\n";
    } else {
        addSection(out, "Dynamic: these sysmodules can be toggled at any time.", report, false);
        out += "\n";
        addSection(out, "Static: these sysmodules need a reboot to work.", report, true);
    }

    if (!report.skipped.empty()) {
        size_t width = 0;
        for (const SkippedEntry& entry : report.skipped) {
            // Measured after escaping, where one control byte takes four columns. Names of 12 and
            // 55 columns give a width of 40; the longer one then gets no padding, only the two
            // spaces.
            width = std::max(width, std::min(MaxDirectoryColumn, textColumns(printableText(entry.directory))));
        }
        out += "\nNot listed: the other entries of " + std::string(ContentsPath) + ".\n";
        for (const SkippedEntry& entry : report.skipped) {
            out += "  " + tableCell(printableText(entry.directory), width) + printableText(describeSkip(entry)) + "\n";
        }
    }

    // A scan can count as done and still have stopped early.
    if (report.outcome.scanned && report.outcome.stop != ScanStop::Completed) {
        out += "\nNote: " + describeScanStop(report.outcome) + ".\n";
    }
    return out;
}

}  // namespace velkorhost
