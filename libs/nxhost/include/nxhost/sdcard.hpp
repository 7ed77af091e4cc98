#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "nxhost/console.hpp"

namespace nxhost {

/** The SD card: a host directory seen through the card's file system. */
class SdCard {
public:
    explicit SdCard(const ConsoleConfig& config);

    enum class Kind { Missing, File, Directory };

    /** What stands at an absolute card path, resolved as the card would (names ignore case). */
    Kind kind(std::string_view cardPath) const;

    /** The names in a card directory, in listing order, without "." and "..". */
    std::vector<std::string> list(std::string_view cardPath, bool dirs, bool files) const;
};

}  // namespace nxhost
