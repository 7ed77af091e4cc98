#pragma once

#include "nxhost/console.hpp"

namespace nxhost {

class FontService {
public:
    explicit FontService(const ConsoleConfig& config);
};

}  // namespace nxhost
