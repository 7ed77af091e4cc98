#pragma once

#include <span>
#include <string_view>

namespace nxhost {

/** The operations that fault rules can make fail, by their names, sorted. */
std::span<const std::string_view> knownOperations();

/** Whether @p op is one of them, in the same case. */
bool isKnownOperation(std::string_view op);

}  // namespace nxhost
