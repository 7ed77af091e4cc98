#pragma once

#include <switch/types.h>

#include "nxhost/console.hpp"

namespace nxhost {

/** The display service: displays, layers, windows, framebuffers and the vertical sync. */
class Display {
public:
    explicit Display(const ConsoleConfig& config);

    /** The display manager's add-to-layer-stack command: fails for an unknown layer. */
    Result addToLayerStack(u64 layerId, u32 stack);
};

}  // namespace nxhost
