#include "velkorhost/catalogue_report.hpp"

#include <cstring>

#include "dir_iterator.hpp"
#include "module_paths.hpp"
#include "module_state.hpp"
#include "nxhost/heap.hpp"
#include "velkorhost/json_parse_error.hpp"

namespace velkorhost {

namespace {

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
        skipped.manifestIsDirectory = skipped.judged.reason == SkipReason::NoManifest && manifestIsDirectory(fs);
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
    }
    if (serviceIsActive(&fs.s)) fsFsClose(&fs);
    return report;
}

}  // namespace velkorhost
