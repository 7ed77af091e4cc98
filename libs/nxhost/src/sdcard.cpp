#include "nxhost/sdcard.hpp"

namespace nxhost {

SdCard::SdCard(const ConsoleConfig&) {}

SdCard::Kind SdCard::kind(std::string_view) const { return Kind::Missing; }

std::vector<std::string> SdCard::list(std::string_view, bool, bool) const { return {}; }

}  // namespace nxhost
