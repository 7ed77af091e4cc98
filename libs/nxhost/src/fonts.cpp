#include "nxhost/fonts.hpp"

namespace nxhost {

FontService::FontService(const ConsoleConfig&) {}

}  // namespace nxhost
