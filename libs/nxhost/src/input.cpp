/*
 * Constructs the input device without reading anything from the console configuration.
 */
#include "nxhost/input.hpp"

namespace nxhost {

InputDevice::InputDevice(const ConsoleConfig&) {}

}  // namespace nxhost
