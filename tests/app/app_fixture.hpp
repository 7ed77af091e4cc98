#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "gui_main.hpp"
#include "nxhost/console.hpp"
#include "nxhost/kernel.hpp"
#include "nxhost/process_table.hpp"
#include "nxhost/program.hpp"
#include "nxhost/sdcard.hpp"
#include "manifest_text.hpp"
#include "temp_dir.hpp"

namespace apptest {

/**
 * A console booted on a card that the test fills in first, with the
 * services up as the program's start hook and its overlay bring them up.
 */
class Card {
public:
    Card() { m_config.sdRoot = m_dir.path(); m_config.dirOrder = nxhost::DirOrder::Name; }

    /** A program directory with a manifest of @p json (nothing when null). */
    Card& module(std::string_view dir, const char* json) {
        if (json != nullptr) {
            m_dir.write("atmosphere/contents/" + std::string(dir) + "/toolbox.json", json);
        } else {
            m_dir.mkdir("atmosphere/contents/" + std::string(dir));
        }
        return *this;
    }
    Card& file(std::string_view rel, std::string_view content = {}) {
        m_dir.write(rel, content);
        return *this;
    }
    Card& dir(std::string_view rel) {
        m_dir.mkdir(rel);
        return *this;
    }
    nxhost::ConsoleConfig& config() { return m_config; }
    const std::filesystem::path& root() const { return m_dir.path(); }
    bool exists(std::string_view rel) const { return std::filesystem::exists(m_dir.path() / rel); }

    /**
     * Boots the console on the card and opens the services. On the virtual clock this thread
     * becomes the program's main thread, whose sleeps move the clock on; detach it at the end.
     */
    nxhost::Console& boot(nxhost::ClockMode clock = nxhost::ClockMode::Real) {
        nxhost::Kernel::get().reset(clock);
        if (clock == nxhost::ClockMode::Virtual) nxhost::Kernel::get().attachCurrentThread();
        nxhost::Console& console = nxhost::Console::boot(m_config);
        __appInit();
        orvo::hlp::doWithSmSession([] { pmshellInitialize(); });
        return console;
    }

private:
    testsupport::TempDir m_dir;
    nxhost::ConsoleConfig m_config;
};

using testsupport::manifest;

/* The two modules most tests use: a dynamic one, its directory in lower case, and a static one. */
inline constexpr u64 Dynamic = 0x0100000000C0FFEE;
inline constexpr u64 Static = 0x0100000000CA5E00;
inline constexpr const char* DynamicDir = "atmosphere/contents/0100000000c0ffee";
inline constexpr const char* StaticDir = "atmosphere/contents/0100000000CA5E00";

/** Puts the two modules on @p card, both launchable unless @p code is false. */
inline void twoModules(Card& card, bool code = true) {
    card.module("0100000000c0ffee", manifest("0x0100000000C0FFEE", "Dynamic", false).c_str())
        .module("0100000000CA5E00", manifest("0x0100000000CA5E00", "Static", true).c_str());
    if (code) card.file(std::string(DynamicDir) + "/exefs.nsp").file(std::string(StaticDir) + "/exefs.nsp");
}

inline const SystemModule& moduleOf(const GuiMain& gui, u64 programId) {
    for (const SystemModule& m : gui.modules())
        if (m.programId == programId) return m;
    throw std::runtime_error("no such module");
}

}  // namespace apptest
