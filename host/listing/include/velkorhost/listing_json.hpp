#pragma once

#include <string>

#include "velkorhost/catalogue_report.hpp"

namespace velkorhost {

/**
 * The catalogue and the entries left out as one JSON object, for scripts:
 *
 *     {"scanned": bool, "error": null | {"operation", "result", "message"},
 *      "modules": [{"section": "dynamic" | "static", "program_id", "name", "running",
 *                   "auto_start", "directory"}...],
 *      "skipped": [{"directory", "reason", "message", and what the reason names:
 *                   "byte", "key", "type", "expected", "program_id", "size", "limit",
 *                   "bytes_read", "operation", "result"}...]}
 *
 * Modules in the main screen's order (the dynamic section, then the static
 * one); program ids and results as hex strings; text that is not UTF-8
 * replaced by U+FFFD.
 */
std::string formatListingJson(const CatalogueReport& report);

}  // namespace velkorhost
