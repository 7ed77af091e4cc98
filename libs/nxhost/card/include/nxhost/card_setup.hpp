#pragma once

// What a card is made of: where it is kept, and how its listings are ordered and kept.

#include <filesystem>

namespace nxhost {

/** Order in which directory listings deliver their entries. */
enum class DirOrder {
    Host,  ///< whatever the host file system delivers
    Name,  ///< by byte value of the name, for runs that must not depend on the host
};

/** How a card is made; the console's configuration fills it in. */
struct CardSetup {
    std::filesystem::path root;  ///< host directory behind the card; empty: no card
    bool inMemory = false;       ///< kept in memory instead, empty at first (root is not used)
    DirOrder order = DirOrder::Host;
    bool watch = true;  ///< listings kept on the host's notices of changes where it gives them
};

}  // namespace nxhost
