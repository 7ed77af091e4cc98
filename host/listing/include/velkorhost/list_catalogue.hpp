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

}  // namespace velkorhost
