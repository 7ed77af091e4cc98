/*
 * Takes nothing from the console configuration and answers addToLayerStack() with ViError_NotFound
 * whatever the arguments.
 */
#include "nxhost/display.hpp"

#include <switch/result.h>
#include <switch/vi.h>

namespace nxhost {

Display::Display(const ConsoleConfig&) {}

Result Display::addToLayerStack(u64, u32) { return MAKERESULT(Module_Vi, ViError_NotFound); }

}  // namespace nxhost
