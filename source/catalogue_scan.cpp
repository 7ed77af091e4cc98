#include "catalogue_scan.hpp"

#include <orvo.hpp>

#include <cstring>

#include "dir_iterator.hpp"
#include "module_paths.hpp"

ScanOutcome scanCatalogue(FsFileSystem* fs, CatalogueVisit visit, void* context, ExplainNotJson explain) {
    ScanOutcome outcome;
    if (const Result rc = fsOpenSdCardFileSystem(fs); R_FAILED(rc)) {
        outcome.stop = ScanStop::CardUnavailable;
        outcome.result = rc;
        return outcome;
    }

    /* Subdirectories only: plain files here are never visited. */
    FsDir contentDir;
    std::strcpy(pathBuffer, ContentsPath);
    if (const Result rc = fsFsOpenDirectory(fs, pathBuffer, FsDirOpenMode_ReadDirs, &contentDir); R_FAILED(rc)) {
        outcome.stop = ScanStop::ContentsUnavailable;
        outcome.result = rc;
        return outcome;
    }
    orvo::hlp::ScopeGuard dirGuard([&] { fsDirClose(&contentDir); });

    FsDirIterator entries(contentDir);
    for (const FsDirIterator done; entries != done; ++entries) {
        CatalogueEntry judged = readCatalogueEntry(fs, entries->name, explain);
        visit(context, *entries, judged);
    }
    if (R_FAILED(entries.result())) {
        outcome.stop = ScanStop::ListingFailed;
        outcome.result = entries.result();
    }
    outcome.scanned = true;
    return outcome;
}
