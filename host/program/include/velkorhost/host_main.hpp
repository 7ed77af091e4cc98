#pragma once

#include "velkorhost/program_main.hpp"

namespace velkorhost {

/**
 * The host program around @p programMain: parses the host options, sets up
 * the simulated console and runs the program in the front end the options
 * choose. Returns the process's exit status. @p version is what --version prints after the name.
 */
int hostMain(int argc, char** argv, ProgramMain programMain, const char* name, const char* version = nullptr);

}  // namespace velkorhost
