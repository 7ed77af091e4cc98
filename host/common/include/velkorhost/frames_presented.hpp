#pragma once

#include <switch/types.h>

#include "nxhost/display.hpp"

namespace velkorhost {

/** Frames presented on every layer of the display so far. */
u64 framesPresented(const nxhost::Display& display);

}  // namespace velkorhost
