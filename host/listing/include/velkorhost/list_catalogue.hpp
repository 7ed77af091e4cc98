#pragma once

#include "velkorhost/options.hpp"

namespace velkorhost {

/** The status when the scan failed: the main screen would say "Scan failed!". */
inline constexpr int ScanFailedStatus = 1;

/**
 * velkor --list: boots the simulated console on the options' card, runs the
 * module manager's scan in a process of its own (no overlay, no window) and
 * prints the catalogue as text or JSON on standard output. Returns 0, or
 * ScanFailedStatus, or 2 without a card.
 */
int listCatalogue(const HostOptions& options, const char* name);

/**
 * Boots the simulated console on the options' card as the overlay would find it (boot2 and
 * --running decide what runs, --fail's faults apply) and runs @p entry in the program's place,
 * with the program's arguments, between the start and exit hooks.
 */
void runOnCard(const HostOptions& options, int (*entry)(int, char**));

}  // namespace velkorhost
