#pragma once

#include <switch/types.h>

#include "nxhost/sdcard.hpp"

namespace velkorhost {

/**
 * The key combo that opens the overlay, as the framework decodes it from
 * the card's settings file; @p fallback when the file gives none. Reads the
 * card directly, so that neither the trace nor injected faults see it. A file
 * too large for the framework to read is ignored as it ignores it; with a
 * program @p name, standard error says so.
 */
u64 comboOnCard(nxhost::SdCard& card, u64 fallback, const char* name = nullptr);

}  // namespace velkorhost
