#pragma once

// velkor run headless under the default heap budget, on cards the tests make, and what a run's
// output and pictures say.

#include <switch/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "nxhost/screenshot.hpp"
#include "process.hpp"
#include "temp_dir.hpp"

namespace budget {

/** A card in a directory of its own, and where a run's script and screenshots go. */
class CardRun {
public:
    CardRun();

    std::filesystem::path card() const { return m_dir.path() / "card"; }
    std::filesystem::path out() const { return m_dir.path() / "out"; }
    /** Writes a file on the card, @p rel relative to its root. */
    std::filesystem::path write(const std::string& rel, const std::string& content = {}) const;

    /** velkor --headless on the card under the script @p file, in name order, then @p extra. */
    testsupport::ProcessResult runScript(const std::filesystem::path& file,
                                         const std::vector<std::string>& extra = {}) const;
    /** The same under a script of the text @p script. */
    testsupport::ProcessResult run(const std::string& script, const std::vector<std::string>& extra = {}) const;
    /** velkor --list --json on the card. */
    testsupport::ProcessResult list() const;

    /** A screenshot the last run wrote into "out" (the framebuffer's picture). */
    nxhost::Image image(const std::string& name) const;

private:
    testsupport::TempDir m_dir;
};

/** The summary's heap peak in bytes (as it rounds them, to whole KiB); nothing where the heap is not counted. */
std::optional<u64> heapPeak(const std::string& out);

/**
 * Fails unless the run ended as an overlay closed by B does (status 0, "the program ended with
 * status 0") and, where the heap is counted, its peak stayed within the default budget and
 * @p bound, a tighter bound for the input; @p what names the run. The peak is recorded as the
 * test's property heap_peak_kib.
 */
void expectClosedWithin(const testsupport::ProcessResult& run, u64 bound, const std::string& what);

/** The first and last rows in which two pictures of one size differ; nothing when they are the same. */
std::optional<std::pair<u32, u32>> differingRows(const nxhost::Image& a, const nxhost::Image& b);

/** The modules a --list --json run listed, as their program ids ("0x..."). */
std::vector<std::string> listedIds(const std::string& json);

}  // namespace budget
