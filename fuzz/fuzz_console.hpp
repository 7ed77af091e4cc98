#pragma once

// The set-up a fuzz target does once per process: the simulated console booted on a card kept
// in memory, the fs service up, the card's file system open, and the renderer if the target
// draws. Between inputs, reset() puts the card back as the target seeded it (a copy in memory)
// and drops every fault rule. It fails while a file or listing is open, so a target checks
// handlesLeft() at the end of each input, and the input that left one open is the one kept. A new target keeps
// one in a function-local static and resets it at the start of every input, and at its end:
// an input that leaves more allocated than it found, the entries it made on the card, is run
// again by libFuzzer under the leak checker, which doubles what it costs.
//
//     extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
//         static fuzzsupport::FuzzConsole console({.renderer = true}, [](FsFileSystem* fs) {
//             testsupport::writeCardFile(fs, "/config/orvo/config.ini", "");
//         });
//         console.reset();
//         ... the input's calls, on console.fs or through the program ...
//         FUZZ_CHECK(console.handlesLeft() == 0);
//         console.reset();
//     }

#include <switch.h>

#include <functional>

#include "nxhost/console.hpp"

namespace fuzzsupport {

class FuzzConsole {
public:
    struct Options {
        /** Boot as the drawing tests do (virtual clock, start hook, renderer); else a bare console. */
        bool renderer = false;
        nxhost::DirOrder dirOrder = nxhost::DirOrder::Name;
    };
    using Seed = std::function<void(FsFileSystem*)>;

    /** Boots; @p seed puts on the card what every input starts with. */
    FuzzConsole(Options options, const Seed& seed);
    FuzzConsole(const FuzzConsole&) = delete;
    FuzzConsole& operator=(const FuzzConsole&) = delete;

    /** The card as seeded, no fault rules. */
    void reset();
    /** The handles open beyond the console's own card file system (and the program's, opened before). */
    size_t handlesLeft() const;

    /** The card's file system, open for the whole run. */
    FsFileSystem fs{};

private:
    size_t m_handles = 0;
};

}  // namespace fuzzsupport
