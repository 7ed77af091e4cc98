// Generated cards of modules, for the benchmarks: the module manager's own screen in-process,
// and velkor itself run headless.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "generated_card.hpp"
#include "temp_dir.hpp"

namespace bench {

/**
 * Replaces the modules on the card in @p card with @p count generated ones, made by
 * tools/generate-card so that the benchmarks and the README's commands measure the same card.
 */
inline void writeModules(const testsupport::TempDir& card, int count) {
    if (!testsupport::generateCard(card.path(), count)) {
        std::fprintf(stderr, "bench: tools/generate-card %d %s failed\n", count, card.path().c_str());
        std::exit(1);
    }
}

}  // namespace bench
