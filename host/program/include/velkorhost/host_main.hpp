#pragma once

#include "velkorhost/program_main.hpp"

namespace velkorhost {

struct HostOptions;

/** What --list runs instead of the program: prints its catalogue, returns the exit status. */
using CatalogueLister = int (*)(const HostOptions& options, const char* name);

/** What --auto-start, --auto-start-all and --restore run instead of the program: returns the exit status. */
using AutoStartSwitcher = int (*)(const HostOptions& options, const char* name);

/**
 * The host program around @p programMain: parses the host options, sets up
 * the simulated console and runs the program in the front end the options
 * choose. Returns the process's exit status. @p version is what --version prints after the
 * name; a program with a catalogue passes @p lister for --list, and @p switcher for the auto-start
 * switches on the card.
 */
int hostMain(int argc, char** argv, ProgramMain programMain, const char* name, const char* version = nullptr,
             CatalogueLister lister = nullptr, AutoStartSwitcher switcher = nullptr);

}  // namespace velkorhost
