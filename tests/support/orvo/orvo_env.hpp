#pragma once

#include <orvo.hpp>

#include "nxhost/console.hpp"

namespace testsupport {

/**
 * Boots the simulated console with @p config on the virtual clock, this
 * thread as the program's main thread, runs the process start hook and
 * initialises the renderer. Once per process: the renderer stays tied to
 * the first console it was set up on.
 */
orvo::gfx::Renderer& bootRenderer(const nxhost::ConsoleConfig& config);

/**
 * The renderer, ready to draw: on first use it boots a console with the
 * defaults (the standard fonts) as bootRenderer does.
 *
 * The renderer is a process-wide singleton tied to that console, so a test
 * program boots it once and keeps it: tests that need another console
 * (another language, a failing service) run in a death-test child.
 */
orvo::gfx::Renderer& renderer();

/** The pixel at (x, y) of the frame being drawn, clip or not. */
orvo::Color pixelAt(s32 x, s32 y);

/** Every pixel of the frame being drawn set to @p color, padding included. */
void fillFrame(orvo::Color color);

/** A frame: startFrame now, endFrame (present) when it leaves scope. */
class FrameScope {
public:
    FrameScope();
    ~FrameScope();
    FrameScope(const FrameScope&) = delete;
    FrameScope& operator=(const FrameScope&) = delete;
};

}  // namespace testsupport
