#pragma once

#include <filesystem>

namespace testsupport {

/** The cards tools/generate-card makes. */
enum class GeneratedCard {
    Modules,     ///< modules named "Module N", the first with a name too long for its row
    CjkModules,  ///< the same modules, each named with five CJK ideographs no other name has
    Bare,        ///< program directories without manifests
};

/**
 * Replaces /atmosphere/contents in the host directory @p dir with @p count generated entries,
 * made by tools/generate-card, so that tests, benchmarks and the README's commands use the same
 * cards. False when the tool fails (it says why on stderr).
 */
bool generateCard(const std::filesystem::path& dir, int count, GeneratedCard kind = GeneratedCard::Modules);

}  // namespace testsupport
