// Generated cards of modules, for the benchmarks: the module manager's own screen in-process,
// and velkor itself run headless.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "temp_dir.hpp"

namespace bench {

/**
 * Replaces the modules on the card in @p card with @p count generated ones: every fourth
 * static, every third starting at boot, the first with a name too long for its row. Module
 * directories carry an exefs, so that a start succeeds.
 */
inline void writeModules(const testsupport::TempDir& card, int count) {
    std::filesystem::remove_all(card.path() / "atmosphere");
    for (int i = 0; i < count; i++) {
        char id[24];
        std::snprintf(id, sizeof id, "0100000000AB%04X", unsigned(i) & 0xFFFF);
        const std::string dir = std::string("atmosphere/contents/") + id;
        const std::string name = i == 0 ? "Extended Controller Profile Manager" : "Module " + std::to_string(i);
        card.write(dir + "/toolbox.json", std::string("{\"tid\": \"0x") + id + "\", \"name\": \"" + name +
                                              "\", \"requires_reboot\": " + (i % 4 == 3 ? "true" : "false") + "}");
        card.write(dir + "/exefs.nsp", "");
        if (i % 3 == 0) card.write(dir + "/flags/boot2.flag", "");
    }
}

}  // namespace bench
