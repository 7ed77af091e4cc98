/*
 * Boots the simulated console once, recording a handle count and a card snapshot that later inputs
 * are measured against and rewound to.
 */
#include "fuzz_console.hpp"

#include "fuzz_check.hpp"
#include "nxhost/faults.hpp"
#include "nxhost/kernel.hpp"
#include "nxhost/sdcard.hpp"
#include "orvo_env.hpp"

namespace fuzzsupport {

FuzzConsole::FuzzConsole(Options options, const Seed& seed) {
    nxhost::ConsoleConfig config;
    config.sdInMemory = true;
    config.dirOrder = options.dirOrder;
    if (options.renderer) {
        testsupport::bootRenderer(config);
    } else {
        nxhost::Kernel::get().reset(nxhost::ClockMode::Real);
        nxhost::Console::boot(config);
        smInitialize();
        FUZZ_CHECK(fsInitialize() == 0);
        smExit();
    }
    FUZZ_CHECK(fsOpenSdCardFileSystem(&fs) == 0);
    // Taken after the card's file system opens but before seeding, so a handle the seed leaves
    // open counts as left.
    m_handles = nxhost::Console::get().sd().openHandles();
    seed(&fs);
    FUZZ_CHECK(nxhost::Console::get().sd().keepContents());
}

void FuzzConsole::reset() {
    nxhost::Console::get().faults().clear();
    FUZZ_CHECK(nxhost::Console::get().sd().restoreContents());
}

// Unsigned: with fewer handles open than the baseline it wraps to a huge count, not zero.
size_t FuzzConsole::handlesLeft() const { return nxhost::Console::get().sd().openHandles() - m_handles; }

}  // namespace fuzzsupport
