/*
 * Boots the simulated console, runs the scan in the program's place and prints what it found.
 * listCatalogue lends its local report to listingEntry through g_report for the length of
 * runOnCard, and the entry fills it. Formatting starts only after the run has ended.
 */
#include "velkorhost/list_catalogue.hpp"

#include <cstdio>
#include <string>
#include <vector>

#include "nxhost/console.hpp"
#include "nxhost/kernel.hpp"
#include "velkorhost/catalogue_report.hpp"
#include "velkorhost/listing_json.hpp"
#include "velkorhost/listing_text.hpp"
#include "velkorhost/skip_words.hpp"

namespace velkorhost {

namespace {

// runApplication takes a plain function, so the listing's entry leaves its report here.
CatalogueReport* g_report = nullptr;

int listingEntry(int, char**) {
    *g_report = reportCatalogue();
    return 0;
}

}  // namespace

void runOnCard(const HostOptions& options, int (*entry)(int, char**)) {
    nxhost::Kernel::get().reset(nxhost::ClockMode::Virtual);
    nxhost::Console::boot(options.console);
    std::vector<std::string> args = options.programArgs;
    std::vector<char*> argv;
    // argv points into the strings of args, so args must stay unchanged until the run ends.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    nxhost::runApplication(int(args.size()), argv.data(), entry);
}

int listCatalogue(const HostOptions& options, const char* name) {
    if (!options.sdGiven) {
        std::fprintf(stderr, "%s: --list needs --sd DIR, the card to list\n", name);
        return 2;
    }

    CatalogueReport report;
    g_report = &report;
    runOnCard(options, listingEntry);
    g_report = nullptr;

    const std::string listing = options.listJson ? formatListingJson(report) : formatListingText(report);
    std::fputs(listing.c_str(), stdout);
    std::fflush(stdout);
    // A failed scan still gets its listing on standard output; the flush above puts it out before
    // this message.
    if (!report.outcome.scanned) {
        std::fprintf(stderr, "%s: the scan failed: %s\n", name, describeScanStop(report.outcome).c_str());
        return ScanFailedStatus;
    }
    return 0;
}

}  // namespace velkorhost
