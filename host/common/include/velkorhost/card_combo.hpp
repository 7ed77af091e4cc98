#pragma once

#include <switch/types.h>

#include "nxhost/sdcard.hpp"

namespace velkorhost {

/**
 * The key combo that opens the overlay, as the framework decodes it from
 * the card's settings file; @p fallback when the file gives none. Reads the
 * card directly, so that neither the trace nor injected faults see it.
 */
u64 comboOnCard(nxhost::SdCard& card, u64 fallback);

}  // namespace velkorhost
