/*
 * Builds the simulated console out of its parts and keeps the process-wide pointer to the current
 * one. That console comes either from boot(), with the configuration it is given, or from the
 * first get(), with a default one. Booting again replaces the pointer and leaves the previous
 * console alive.
 */
#include "nxhost/console.hpp"

#include "nxhost/display.hpp"
#include "nxhost/faults.hpp"
#include "nxhost/fonts.hpp"
#include "nxhost/heap.hpp"
#include "nxhost/input.hpp"
#include "nxhost/permissions.hpp"
#include "nxhost/process_table.hpp"
#include "nxhost/sdcard.hpp"
#include "nxhost/services.hpp"
#include "nxhost/trace.hpp"

namespace nxhost {

namespace {
Console* g_console = nullptr;
}

Console::Console(const ConsoleConfig& config)
    : m_config(config),
      m_trace(std::make_unique<Trace>()),
      m_faults(std::make_unique<Faults>()),
      m_services(std::make_unique<Services>()) {
    m_trace->setPrint(config.trace);
    heap::setBudget(config.heapLimit);
    for (const FaultRule& rule : config.faults) m_faults->add(rule);
    // The card is made before the process table, which is constructed from it.
    m_sd = std::make_unique<SdCard>(
        CardSetup{m_config.sdRoot, m_config.sdInMemory, m_config.dirOrder, m_config.watchCard});
    m_processes = std::make_unique<ProcessTable>(m_config, *m_sd);
    m_input = std::make_unique<InputDevice>(m_config);
    m_permissions = std::make_unique<InputPermissions>(m_config);
    m_display = std::make_unique<Display>(m_config);
    m_fonts = std::make_unique<FontService>(m_config);
    // What the loader hands over at launch, before the program's start hook runs.
    if (config.loaderPassesVersion) m_libraryVersion = config.firmware;
}

Console::~Console() = default;

Console& Console::get() {
    if (g_console == nullptr) g_console = new Console(ConsoleConfig{});
    return *g_console;
}

// Null until get() or boot() has made a console; unlike get(), asking here does not make one.
Console* Console::made() { return g_console; }

Console& Console::boot(const ConsoleConfig& config) {
    // The old console is kept alive: font memory it mapped may still be referenced.
    static std::vector<std::unique_ptr<Console>> retired;
    if (g_console != nullptr) {
        // The old card is retired before the new console is constructed and makes its own.
        g_console->sd().retire();
        retired.emplace_back(g_console);
    }
    g_console = new Console(config);
    return *g_console;
}

}  // namespace nxhost
