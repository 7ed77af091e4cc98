#pragma once

#include "velkorhost/options.hpp"

namespace velkorhost {

/**
 * velkor --auto-start ID on|off, --auto-start-all off --save FILE, --restore FILE: boots the
 * simulated console on the options' card, finds its modules with the module manager's scan and
 * makes or deletes their flags/boot2.flag through the card's own calls, in a process of its own
 * (no overlay, no window). Nothing is written on the card but flag files and their flags
 * directories; the run stops at the first failure. Prints what it changed, as text or JSON, on
 * standard output. Returns 0; 1 when a module or the card failed; 2 for a command line that
 * cannot be carried out (a module it names is not on the card, or names several; a record file
 * that cannot be written, or read, or is for another card), nothing changed.
 */
int switchAutoStart(const HostOptions& options, const char* name);

}  // namespace velkorhost
