#pragma once

#include <optional>
#include <string>
#include <vector>

#include "catalogue_scan.hpp"
#include "nxhost/sdcard.hpp"

namespace velkorhost {

/** A module the main screen lists, with the state its value text shows. */
struct ListedModule {
    std::string directory;  ///< its entry of the contents directory
    u64 programId = 0;
    std::string name;
    bool needReboot = false;
    bool running = false;
    bool autoStart = false;
};

/** An entry of the contents directory the main screen does not list. */
struct SkippedEntry {
    std::string directory;
    bool isFile = false;    ///< a plain file: the scan never looks at it
    CatalogueEntry judged;  ///< why a directory is skipped
    /** No manifest opens because toolbox.json is a directory: the listing looks, the overlay need not. */
    bool manifestIsDirectory = false;
    /** Neither a directory nor a file (a link out of the card, a pipe): the card's listings never show it. */
    std::optional<nxhost::UnreachableEntry> notFollowed;
    /** No manifest opens because toolbox.json is such an entry. */
    std::optional<nxhost::UnreachableEntry> manifestNotFollowed;
};

/** What the scan found, in the card's order. */
struct CatalogueReport {
    ScanOutcome outcome;
    std::vector<ListedModule> modules;  ///< in catalogue order; the screen splits them by needReboot
    std::vector<SkippedEntry> skipped;  ///< the directories in listing order, the files, what the card cannot show
};

/**
 * Scans the card of the current console as the main screen does and reads
 * each module's state as its refresh does. Needs the program's services
 * open (the start hook's).
 */
CatalogueReport reportCatalogue();

}  // namespace velkorhost
