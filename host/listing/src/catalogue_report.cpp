#include "velkorhost/catalogue_report.hpp"

#include <strings.h>

#include <cstring>

#include "dir_iterator.hpp"
#include "module_paths.hpp"
#include "module_state.hpp"
#include "nxhost/console.hpp"
#include "nxhost/heap.hpp"
#include "velkorhost/json_parse_error.hpp"

namespace velkorhost {

namespace {

constexpr const char* ManifestName = "toolbox.json";

/** The plain files of the contents directory, which the scan leaves alone. */
void addPlainFiles(FsFileSystem* fs, CatalogueReport* report) {
    FsDir dir;
    std::strcpy(pathBuffer, ContentsPath);
    if (R_FAILED(fsFsOpenDirectory(fs, pathBuffer, FsDirOpenMode_ReadFiles, &dir))) return;
    for (FsDirIterator entries(dir), done; entries != done; ++entries) {
        const nxhost::heap::StandInCode record;
        report->skipped.push_back(SkippedEntry{entries->name, true, {}});
    }
    fsDirClose(&dir);
}

/** What the card cannot show of the contents directory, which its scan never sees. */
void addUnreachable(CatalogueReport* report) {
    const nxhost::heap::StandInCode record;
    for (nxhost::UnreachableEntry& entry : nxhost::Console::get().sd().unreachable(ContentsPath)) {
        SkippedEntry skipped{entry.name, false, {}};
        skipped.notFollowed = std::move(entry);
        report->skipped.push_back(std::move(skipped));
    }
}

/** The directory's toolbox.json, if it is there but the card cannot show it. */
std::optional<nxhost::UnreachableEntry> unreachableManifest(const std::string& directory) {
    for (nxhost::UnreachableEntry& entry :
         nxhost::Console::get().sd().unreachable(std::string(ContentsPath) + "/" + directory)) {
        if (strcasecmp(entry.name.c_str(), ManifestName) == 0) return std::move(entry);
    }
    return std::nullopt;
}

/** Whether the manifest path the scan just formatted names a directory. */
bool manifestIsDirectory(FsFileSystem& fs) {
    FsDirEntryType type;
    return R_SUCCEEDED(fsFsGetEntryType(&fs, pathBuffer, &type)) && type == FsDirEntryType_Dir;
}

}  // namespace

CatalogueReport reportCatalogue() {
    CatalogueReport report;
    FsFileSystem fs{};
    auto collect = [&report, &fs](const FsDirectoryEntry& entry, CatalogueEntry& judged) {
        // The listing's record of every entry is the PC's, not the overlay's heap: the overlay keeps
        // only its modules, and a card of many entries must not end the listing at the budget.
        const nxhost::heap::StandInCode record;
        if (judged.listed()) {
            report.modules.push_back(
                ListedModule{entry.name, judged.programId, std::move(judged.name), judged.needReboot, false, false});
            return;
        }
        SkippedEntry skipped{entry.name, false, std::move(judged)};
        const SkipReason reason = skipped.judged.reason;
        skipped.manifestIsDirectory = reason == SkipReason::NoManifest && manifestIsDirectory(fs);
        // A link out of the card fails to open rather than being missing.
        if ((reason == SkipReason::NoManifest && !skipped.manifestIsDirectory) || reason == SkipReason::OpenFailed) {
            skipped.manifestNotFollowed = unreachableManifest(entry.name);
        }
        report.skipped.push_back(std::move(skipped));
    };
    report.outcome = scanCatalogue(&fs, collect, explainNotJson);

    /* The state as the screen's refresh reads it: running first, then the flag. */
    for (ListedModule& module : report.modules) {
        module.running = moduleIsRunning(module.programId);
        module.autoStart = moduleHasFlag(&fs, module.programId);
    }
    if (report.outcome.stop != ScanStop::CardUnavailable && report.outcome.stop != ScanStop::ContentsUnavailable) {
        addPlainFiles(&fs, &report);
        addUnreachable(&report);
    }
    if (serviceIsActive(&fs.s)) fsFsClose(&fs);
    return report;
}

}  // namespace velkorhost
