#pragma once

#include "velkorhost/options.hpp"

namespace velkorhost {

/**
 * Says on standard error, as a run starts, that no card was given: the overlay then finds none
 * and shows only that its scan failed.
 */
void sayIfNoCard(const HostOptions& options, const char* name);

}  // namespace velkorhost
