/*
 * Prints a warning on standard error unless the options give a card directory or an in-memory
 * card.
 */
#include "velkorhost/missing_card.hpp"

#include <cstdio>

namespace velkorhost {

void sayIfNoCard(const HostOptions& options, const char* name) {
    if (!options.console.sdRoot.empty() || options.console.sdInMemory) return;
    std::fprintf(stderr, "%s: no SD card given (--sd DIR): the overlay finds none, so its scan fails\n", name);
}

}  // namespace velkorhost
