/*
 * Declares a type whose construction needs the configuration and an already constructed, mutable
 * SdCard.
 */
#pragma once

#include "nxhost/console.hpp"

namespace nxhost {

class ProcessTable {
public:
    ProcessTable(const ConsoleConfig& config, SdCard& sd);
};

}  // namespace nxhost
