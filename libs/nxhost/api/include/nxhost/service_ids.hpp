#pragma once

#include <switch/types.h>

namespace nxhost {

/**
 * The simulated services a Service session can name: the value a service's
 * session getter puts into Service::session, and by which the generic
 * service request routes a hand-built command.
 */
enum class ServiceId : Handle {
    None = 0,
    HidSys = 1,     ///< "hid:sys", the input system
    ViManager = 2,  ///< the display manager interface
};

}  // namespace nxhost
