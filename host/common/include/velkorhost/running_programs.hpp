#pragma once

#include <string>
#include <vector>

#include "nxhost/process_table.hpp"

namespace velkorhost {

/** The programs running, as both front ends print them at the end: "0x... (process N), ...". */
std::string formatRunningPrograms(const std::vector<nxhost::RunningProgram>& running);

}  // namespace velkorhost
