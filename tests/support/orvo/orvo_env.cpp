/*
 * One renderer is booted and shared by the whole test process, and pixels are read straight from
 * its current framebuffer.
 */
#include "orvo_env.hpp"

#include "nxhost/block_linear.hpp"
#include "nxhost/console.hpp"
#include "nxhost/kernel.hpp"
#include "nxhost/program.hpp"

namespace testsupport {

orvo::gfx::Renderer& bootRenderer(const nxhost::ConsoleConfig& config) {
    nxhost::Kernel::get().reset(nxhost::ClockMode::Virtual);
    nxhost::Kernel::get().attachCurrentThread();
    nxhost::Console::boot(config);
    __appInit();
    orvo::gfx::Renderer::get().init();
    return orvo::gfx::Renderer::get();
}

orvo::gfx::Renderer& renderer() {
    // A function-local static is initialised once, so later calls return the same renderer without
    // booting again.
    static orvo::gfx::Renderer& booted = bootRenderer(nxhost::ConsoleConfig{});
    return booted;
}

orvo::Color pixelAt(s32 x, s32 y) {
    auto* fb = static_cast<const u16*>(renderer().getCurrentFramebuffer());
    // blockLinearOffset counts bytes and a pixel takes two, hence the halving: byte offset 6 is
    // fb[3].
    return orvo::Color(fb[nxhost::blockLinearOffset(u32(x), u32(y), orvo::cfg::FramebufferWidth) / 2]);
}

void fillFrame(orvo::Color color) {
    renderer().fillScreen(color);
}

FrameScope::FrameScope() { renderer().startFrame(); }
FrameScope::~FrameScope() { renderer().endFrame(); }

}  // namespace testsupport
