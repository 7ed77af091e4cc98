/*
 * Starts the scenario overlay as a process in a directory of its own and takes its results apart.
 * The card and the script have to be written before a run, because the process reads them. Both
 * kinds of run share one argument list, and screenshots are read back from the "out" directory
 * afterwards.
 */
#include "scenario_harness.hpp"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "golden.hpp"
#include "redraws.hpp"

namespace scenario {

namespace fs = std::filesystem;

fs::path scriptPath(const std::string& name) { return fs::path(SCENARIO_SCRIPTS) / name; }

ScenarioRun::ScenarioRun() { fs::create_directories(card()); }

void ScenarioRun::writeCard(const std::string& rel, const std::string& content) const {
    m_dir.write("card/" + rel, content);
}

fs::path ScenarioRun::writeScript(const std::string& name, const std::string& text) const {
    return m_dir.write(name, text);
}

namespace {

std::vector<std::string> runArguments(const ScenarioRun& run, const fs::path& script,
                                      const std::vector<std::string>& extra) {
    // Directory entries are ordered by name, so the result does not depend on the host's file
    // system. The extra arguments come last, which lets a "--" among them pass the rest to the
    // program.
    std::vector<std::string> args = {SCENARIO_OVERLAY,  "--sd",     run.card().string(), "--out", run.out().string(),
                                     "--dir-order",     "name",     "--script",          script.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

}  // namespace

ProcessResult ScenarioRun::run(const fs::path& script, const std::vector<std::string>& extra) const {
    return runProcess(runArguments(*this, script, extra), dir());
}

ProcessResult ScenarioRun::runEveryRedraw(const fs::path& script, const std::vector<std::string>& extra) const {
    return testsupport::runEveryRedraw(runArguments(*this, script, extra), card(), dir());
}

nxhost::Image ScenarioRun::image(const std::string& name) const { return testsupport::readImage(out() / name); }

long long timeOf(const std::string& line) {
    // "overlay: onShow at 203 ms" gives 203, as stoll stops at the blank. The last " at " counts,
    // so one inside a detail does no harm. A line without it gives -1.
    const size_t at = line.rfind(" at ");
    return at == std::string::npos ? -1 : std::stoll(line.substr(at + 4));
}

size_t lineIndex(const std::string& text, const std::string& needle) {
    std::istringstream in(text);
    size_t index = 0;
    for (std::string line; std::getline(in, line); index++) {
        if (line.find(needle) != std::string::npos) return index;
    }
    return std::string::npos;
}

}  // namespace scenario
