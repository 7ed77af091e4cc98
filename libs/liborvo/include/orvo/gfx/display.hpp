// The display: the panel's geometry, the overlay's layer with its double framebuffer, frames and the vsync.
#pragma once

#include <switch.h>

#include "orvo/services.hpp"

// The id of the layer the system library's viCreateLayer opens. The library defines it but no
// header of its declares it.
extern "C" u64 __nx_vi_layer_id;

namespace orvo {

namespace cfg {

inline constexpr u32 ScreenWidth = 1920;
inline constexpr u32 ScreenHeight = 1080;

// The panel's geometry; the renderer's init writes it.
inline u16 LayerWidth = 0;
inline u16 LayerHeight = 0;
inline u16 LayerPosX = 0;
inline u16 LayerPosY = 0;
inline u16 FramebufferWidth = 0;
inline u16 FramebufferHeight = 0;

}  // namespace cfg

namespace gfx {

/** Ends the process with the system's fatal-error screen when @p rc is a failure. */
inline void fatalOnFailure(Result rc) {
    if (R_FAILED(rc)) fatalThrow(rc);
}

/**
 * The overlay's display layer, topmost on every output, and its double
 * framebuffer: a frame takes a buffer, and is queued after the vertical sync.
 */
class Display {
public:
    /** Opens the layer and its buffers at the panel's geometry; a failure ends the process. */
    void open();
    void close();

    /** Takes the next buffer, or none. */
    void* begin() {
        m_buffer = framebufferBegin(&m_framebuffer, nullptr);
        return m_buffer;
    }
    void waitForVSync() { eventWait(&m_vsyncEvent, UINT64_MAX); }
    /** Queues the buffer taken. Without one nothing is queued: the queue would show a slot never handed out. */
    void end() {
        if (m_buffer != nullptr) framebufferEnd(&m_framebuffer);
        m_buffer = nullptr;
    }

    /** The buffer taken, or null. */
    void* buffer() const { return m_buffer; }
    /** A buffer's bytes, padding included. */
    size_t bufferSize() const { return m_framebuffer.fb_size; }

private:
    ViDisplay m_display{};
    ViLayer m_layer{};
    Event m_vsyncEvent{};
    NWindow m_window{};
    Framebuffer m_framebuffer{};
    void* m_buffer = nullptr;
};

inline void Display::open() {
    fatalOnFailure(viInitialize(ViServiceType_Manager));
    fatalOnFailure(viOpenDisplay("Default", &m_display));
    fatalOnFailure(viGetDisplayVsyncEvent(&m_display, &m_vsyncEvent));
    fatalOnFailure(viCreateManagedLayer(&m_display, ViLayerFlags(0), 0, &__nx_vi_layer_id));
    fatalOnFailure(viCreateLayer(&m_display, &m_layer));
    fatalOnFailure(viSetLayerScalingMode(&m_layer, ViScalingMode_FitToLayer));

    // Topmost where the display tells its range; otherwise the default Z.
    s32 z = 0;
    if (R_SUCCEEDED(viGetZOrderCountMax(&m_display, &z)) && z > 0) fatalOnFailure(viSetLayerZ(&m_layer, z));

    // On every output: the screen, captures, recordings and the rest.
    const ViLayerStack stacks[] = {
        ViLayerStack_Default,   ViLayerStack_Screenshot, ViLayerStack_Recording,           ViLayerStack_Arbitrary,
        ViLayerStack_LastFrame, ViLayerStack_Null,       ViLayerStack_ApplicationForDebug, ViLayerStack_Lcd,
    };
    for (ViLayerStack stack : stacks) fatalOnFailure(hlp::viAddToLayerStack(&m_layer, stack));

    fatalOnFailure(viSetLayerSize(&m_layer, cfg::LayerWidth, cfg::LayerHeight));
    fatalOnFailure(viSetLayerPosition(&m_layer, cfg::LayerPosX, cfg::LayerPosY));
    fatalOnFailure(nwindowCreateFromLayer(&m_window, &m_layer));
    fatalOnFailure(framebufferCreate(&m_framebuffer, &m_window, cfg::FramebufferWidth, cfg::FramebufferHeight,
                                     PIXEL_FORMAT_RGBA_4444, 2));
}

inline void Display::close() {
    framebufferClose(&m_framebuffer);
    nwindowClose(&m_window);
    viDestroyManagedLayer(&m_layer);
    viCloseDisplay(&m_display);
    eventClose(&m_vsyncEvent);
    viExit();
}

}  // namespace gfx

}  // namespace orvo
