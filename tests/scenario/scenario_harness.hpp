#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "nxhost/screenshot.hpp"
#include "process.hpp"
#include "temp_dir.hpp"

namespace scenario {

using testsupport::ProcessResult;
using testsupport::runProcess;

/** The path of a script under tests/scenario/scripts. */
std::filesystem::path scriptPath(const std::string& name);

/**
 * One run of the scenario overlay under the headless runner, in a fresh
 * directory that holds the card ("card") and the screenshots ("out").
 */
class ScenarioRun {
public:
    ScenarioRun();

    const std::filesystem::path& dir() const { return m_dir.path(); }
    std::filesystem::path card() const { return dir() / "card"; }
    std::filesystem::path out() const { return dir() / "out"; }
    /** Writes a file on the card, @p rel relative to its root. */
    void writeCard(const std::string& rel, const std::string& content = {}) const;
    /** Writes a script into the run's directory and returns its path. */
    std::filesystem::path writeScript(const std::string& name, const std::string& text) const;

    /** Runs the overlay: --sd card --out out --script SCRIPT, then @p extra (host options and program arguments). */
    ProcessResult run(const std::filesystem::path& script, const std::vector<std::string>& extra = {}) const;

    /** The same, once for each way the renderer draws: every frame presented must be the same in all. */
    ProcessResult runEveryRedraw(const std::filesystem::path& script, const std::vector<std::string>& extra = {}) const;

    /** A screenshot the run wrote into "out". */
    nxhost::Image image(const std::string& name) const;

private:
    testsupport::TempDir m_dir;
};

/** The "at N ms" time of an "overlay: ..." line. */
long long timeOf(const std::string& line);

/** Position of the first line containing @p needle, or npos. */
size_t lineIndex(const std::string& text, const std::string& needle);

}  // namespace scenario
