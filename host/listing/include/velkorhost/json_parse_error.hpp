#pragma once

#include <string>

#include "catalogue_entry.hpp"

namespace velkorhost {

/**
 * Gives a manifest that is not JSON the JSON library's own words for it (CatalogueEntry::parseError),
 * for the scan to call (an ExplainNotJson). The library's parser runs on the text as the overlay
 * read it; what it allocates is the PC's, not counted as the program's heap: the overlay itself
 * never asks for the words.
 */
void explainNotJson(const std::string& text, CatalogueEntry& entry);

}  // namespace velkorhost
