/*
 * Joins the programs in the given order, such as "ID (process 81), ID (process 82)"; an empty list
 * gives an empty string.
 */
#include "velkorhost/running_programs.hpp"

#include "velkorhost/options.hpp"

namespace velkorhost {

std::string formatRunningPrograms(const std::vector<nxhost::RunningProgram>& running) {
    std::string text;
    for (const nxhost::RunningProgram& p : running) {
        if (!text.empty()) text += ", ";
        text += formatProgramId(p.programId) + " (process " + std::to_string(p.processId) + ")";
    }
    return text;
}

}  // namespace velkorhost
