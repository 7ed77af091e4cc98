// The display layer: the panel's geometry, the layer and its double framebuffer, frames and the vsync.
#pragma once

#include <switch.h>

#include "orvo/gfx/renderer.hpp"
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

inline void Renderer::init() {
    cfg::LayerPosX = 0;
    cfg::LayerPosY = 0;
    cfg::FramebufferWidth = 448;
    cfg::FramebufferHeight = 720;
    cfg::LayerWidth = u16(cfg::ScreenHeight * cfg::FramebufferWidth / cfg::FramebufferHeight);
    cfg::LayerHeight = u16(cfg::ScreenHeight);

    if (m_initialized) return;

    hlp::doWithSmSession([this] {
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
        fatalOnFailure(setInitialize());
        fatalOnFailure(initFonts());
        setExit();
    });

    m_initialized = true;
}

inline void Renderer::exit() {
    if (!m_initialized) return;
    framebufferClose(&m_framebuffer);
    nwindowClose(&m_window);
    viDestroyManagedLayer(&m_layer);
    viCloseDisplay(&m_display);
    eventClose(&m_vsyncEvent);
    viExit();
    m_frame = DrawList{};
    for (BufferHistory& h : m_histories) h = BufferHistory{};
    // A later init() brings the display up again rather than drawing on closed handles.
    m_initialized = false;
}

/** Takes the next buffer; the frame's drawing is recorded unless it is to be drawn as the calls come. */
inline void Renderer::startFrame() {
    drawRecorded();
    m_recording = false;
    m_frame.clear();
    m_lastRedraw = RedrawReport{};
    m_currentFramebuffer = framebufferBegin(&m_framebuffer, nullptr);
    m_recording = m_damageTracking && !m_referencePath && m_currentFramebuffer != nullptr;
    m_frameHistory = m_recording ? &historyOf(m_currentFramebuffer) : nullptr;
}

inline void Renderer::waitForVSync() { eventWait(&m_vsyncEvent, UINT64_MAX); }

/**
 * Draws what the frame recorded, waits for the vertical sync and queues the buffer. Without a
 * buffer nothing is queued: the queue would show a slot that was never handed out.
 */
inline void Renderer::endFrame() {
    drawRecorded();
    m_recording = false;
    waitForVSync();
    if (m_currentFramebuffer != nullptr) framebufferEnd(&m_framebuffer);
    m_currentFramebuffer = nullptr;
}

/** The buffer being drawn; whatever the frame has recorded is in it first, and the rest goes there directly. */
inline void* Renderer::getCurrentFramebuffer() {
    stopRecording();
    return m_currentFramebuffer;
}
inline size_t Renderer::getFramebufferSize() { return m_framebuffer.fb_size; }

}  // namespace gfx

}  // namespace orvo
