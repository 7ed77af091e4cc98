#pragma once

#include <string>

#include "velkorhost/catalogue_report.hpp"

namespace velkorhost {

/**
 * The catalogue as the main screen shows it, one line a module in its
 * section, then the entries it leaves out with the reason, for a person.
 */
std::string formatListingText(const CatalogueReport& report);

}  // namespace velkorhost
