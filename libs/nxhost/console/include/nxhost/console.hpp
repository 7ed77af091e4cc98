#pragma once

#include <switch/runtime.h>
#include <switch/types.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nxhost/card_setup.hpp"
#include "nxhost/fatal.hpp"
#include "nxhost/faults.hpp"
#include "nxhost/heap.hpp"

namespace nxhost {

class SdCard;
class ProcessTable;
class InputDevice;
class InputPermissions;
class Display;
class FontService;
class Services;
class Trace;
class Faults;

/** One face of a font file: a collection holds several, a plain file one (index 0). */
struct FontFace {
    std::filesystem::path file;
    u32 index = 0;
};

/** The font files that stand in for the console's shared fonts. */
struct FontFiles {
    std::filesystem::path standard;
    FontFace simplified;     ///< Chinese Simplified
    FontFace extSimplified;  ///< its extension: the same face by default
    FontFace traditional;    ///< Chinese Traditional
    FontFace korean;
    std::filesystem::path symbol;  ///< the button and pictogram glyphs
};

/** The files this build serves by default: Debian's fonts where the host has them (see fontPackage). */
FontFiles defaultFontFiles();

/** The standard font with Japanese, built with the host program, whichever standard font is the default. */
std::filesystem::path japaneseStandardFont();

/** DejaVu Sans: the standard font without Japanese, and the one with Japanese for what it covers. */
std::filesystem::path latinStandardFont();

/**
 * The faces the Traditional Chinese and Korean fonts are cut from, at build time: each region's
 * face of one collection. Every glyph they keep is drawn as from that face.
 */
struct RegionalSources {
    FontFace traditional;
    FontFace korean;
};
RegionalSources regionalSources();

/** The Debian package that installs @p file where the defaults look for it; empty for another file. */
std::string fontPackage(const std::filesystem::path& file);

/** What the simulated console is made of; the host options fill it in. */
struct ConsoleConfig {
    std::filesystem::path sdRoot;       ///< host directory behind the SD card; empty: no card
    /**
     * The card is kept in memory instead, empty at boot and gone with the console (sdRoot is
     * not used): the same names, checks and results, for runs that touch no host file.
     */
    bool sdInMemory = false;
    std::vector<u64> running;           ///< programs running besides those boot2 starts
    std::optional<u64> application;     ///< the running game, if any
    std::string language = "en-US";     ///< the system language as a language tag
    u32 firmware = MAKEHOSVERSION(17, 0, 0);
    /** The overlay loader hands the program the system version; otherwise its start hook must read it. */
    bool loaderPassesVersion = true;
    u32 moduleLimit = 32;               ///< running modules beyond which launches fail
    /**
     * The program's heap budget in bytes (nxhost/heap.hpp): an allocation that would take the
     * program past it ends the process as the console ends an overlay out of memory. Not 0.
     */
    u64 heapLimit = heap::DefaultBudget;
    DirOrder dirOrder = DirOrder::Host;
    /** The card's listings are kept on the host's notices of changes where it gives them, else on their stamps. */
    bool watchCard = true;
    FontFiles fonts = defaultFontFiles();
    s32 zOrderCountMax = 255;           ///< what the display reports as its highest Z
    bool trace = false;                 ///< print every service call on stderr
    std::vector<FaultRule> faults;
};

/**
 * The simulated console behind switch.h, one per process. boot() builds it
 * afresh from a configuration; tests boot one per case.
 */
class Console {
public:
    static Console& get();
    /** The console if one was made, else nothing: for kernel calls, which need none. */
    static Console* made();
    /** Replaces the console: every service closed, the card mounted, boot2 run. */
    static Console& boot(const ConsoleConfig& config);

    const ConsoleConfig& config() const { return m_config; }

    SdCard& sd() { return *m_sd; }
    ProcessTable& processes() { return *m_processes; }
    InputDevice& input() { return *m_input; }
    InputPermissions& permissions() { return *m_permissions; }
    Display& display() { return *m_display; }
    FontService& fonts() { return *m_fonts; }
    Services& services() { return *m_services; }
    Trace& trace() { return *m_trace; }
    Faults& faults() { return *m_faults; }

    /** The system version the program's system library holds: 0 until the loader or the program sets it. */
    u32 libraryVersion() const { return m_libraryVersion; }
    void setLibraryVersion(u32 version) { m_libraryVersion = version; }

    ~Console();

private:
    explicit Console(const ConsoleConfig& config);

    ConsoleConfig m_config;
    std::unique_ptr<Trace> m_trace;
    std::unique_ptr<Faults> m_faults;
    std::unique_ptr<Services> m_services;
    std::unique_ptr<SdCard> m_sd;
    std::unique_ptr<ProcessTable> m_processes;
    std::unique_ptr<InputDevice> m_input;
    std::unique_ptr<InputPermissions> m_permissions;
    std::unique_ptr<Display> m_display;
    std::unique_ptr<FontService> m_fonts;
    std::atomic<u32> m_libraryVersion{0};
};

/**
 * Runs a program as the console would: the start hook, @p appMain, the exit
 * hook, on the calling thread as the process's main thread. Returns the
 * program's status.
 */
int runApplication(int argc, char** argv, int (*appMain)(int, char**));

/**
 * Whether runApplication calls the program's start and exit hooks (the default); not for a program
 * that brings its own start-up code, as the console's binary does.
 */
void setProgramHooks(bool call);

}  // namespace nxhost
