#pragma once

#include <switch.h>

#include "catalogue_entry.hpp"

/** How far the scan of the contents directory went. */
enum class ScanStop : u8 {
    Completed,            ///< every entry seen
    CardUnavailable,      ///< the SD card did not open: result
    ContentsUnavailable,  ///< the contents directory did not open: result
    ListingFailed,        ///< reading the next entry failed (result): what came before counts
};

struct ScanOutcome {
    /** The listing ran to its end, also when a read ended it early; false shows "Scan failed!". */
    bool scanned = false;
    ScanStop stop = ScanStop::Completed;
    Result result = 0;
};

/** Called for every directory of the contents directory, in the order the card delivers them. */
using CatalogueVisit = void (*)(void* context, const FsDirectoryEntry& entry, CatalogueEntry& judged);

/**
 * Opens the SD card into @p fs (it stays open; the caller closes it) and
 * judges every program directory's manifest, handing each to @p visit;
 * @p explain, when given, words each manifest that is not JSON.
 */
ScanOutcome scanCatalogue(FsFileSystem* fs, CatalogueVisit visit, void* context, ExplainNotJson explain = nullptr);

template <class Visit>
ScanOutcome scanCatalogue(FsFileSystem* fs, Visit& visit, ExplainNotJson explain = nullptr) {
    return scanCatalogue(
        fs,
        [](void* context, const FsDirectoryEntry& entry, CatalogueEntry& judged) {
            (*static_cast<Visit*>(context))(entry, judged);
        },
        &visit, explain);
}
