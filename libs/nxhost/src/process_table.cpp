/*
 * Provides the ProcessTable constructor, which uses neither of its arguments.
 */
#include "nxhost/process_table.hpp"

namespace nxhost {

ProcessTable::ProcessTable(const ConsoleConfig&, SdCard&) {}

}  // namespace nxhost
