#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "process.hpp"

namespace testsupport {

/**
 * Runs a headless run, @p args (the host program first, then its options, without --redraw and
 * --frame-digests), once for each way the renderer can draw, each from the card at @p card as it
 * is now: every frame whole and pixel by pixel, every frame whole, and only what changed (the
 * overlay's own way), last, so that the card and screenshots left are that run's. The runs must
 * present the same frames, every one byte for byte, print the same and end the same, and the last
 * must have drawn frames in part (or nothing was proved). Returns the last run's result.
 */
ProcessResult runEveryRedraw(const std::vector<std::string>& args, const std::filesystem::path& card,
                             const std::filesystem::path& cwd);

}  // namespace testsupport
