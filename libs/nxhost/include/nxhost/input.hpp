/*
 * Declares a type built explicitly from a console configuration, never by implicit conversion.
 */
#pragma once

#include "nxhost/console.hpp"

namespace nxhost {

class InputDevice {
public:
    explicit InputDevice(const ConsoleConfig& config);
};

}  // namespace nxhost
