// The module manager's own main screen on a generated card, for the frame benchmarks and the
// instruction counts: the real GuiMain with its headers, legends, values and symbols, the
// focused module's long name scrolling.
#pragma once

#include <orvo.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "gui_main.hpp"
#include "module_card.hpp"
#include "nxhost/console.hpp"
#include "orvo_env.hpp"
#include "temp_dir.hpp"

namespace bench {

/** The card the console is booted on, once per process; each screen writes its modules to it. */
inline testsupport::TempDir& card() {
    static testsupport::TempDir dir;
    return dir;
}

/** Boots the console and the renderer on the card, once. */
inline orvo::gfx::Renderer& renderer() {
    static const bool ready = [] {
        nxhost::ConsoleConfig config;
        config.sdRoot = card().path();
        config.dirOrder = nxhost::DirOrder::Name;
        testsupport::bootRenderer(config);
        orvo::hlp::doWithSmSession([] { pmshellInitialize(); });
        return true;
    }();
    (void)ready;
    return orvo::gfx::Renderer::get();
}

/** Replaces the card's modules with @p count generated ones (module_card.hpp). */
inline void writeModules(int count) { writeModules(card(), count); }

/** How the renderer draws while it lives: reference path, or damage tracking on or off; then back to the default. */
class DrawingMode {
public:
    DrawingMode(bool referencePath, bool damageTracking) {
        renderer().setReferencePath(referencePath);
        renderer().setDamageTracking(damageTracking);
    }
    ~DrawingMode() {
        renderer().setReferencePath(false);
        renderer().setDamageTracking(true);
    }
    DrawingMode(const DrawingMode&) = delete;
    DrawingMode& operator=(const DrawingMode&) = delete;
};

class ScreenOverlay : public orvo::Overlay {
public:
    std::unique_ptr<orvo::Gui> loadInitialGui() override { return std::make_unique<GuiMain>(); }
};

/** The main screen: scanned, built, one frame presented, the first module focused. */
class MainScreen {
public:
    /** On the card as it is (writeModules writes one). */
    MainScreen() : m_renderer(renderer()) {
        m_gui = &m_overlay.changeTo(m_overlay.loadInitialGui());
        presentedFrame();
        (*m_gui)->requestFocus((*m_gui)->getTopElement(), orvo::FocusDirection::None, false);
    }
    MainScreen(const MainScreen&) = delete;
    MainScreen& operator=(const MainScreen&) = delete;
    ~MainScreen() { closeFrame(); }

    /** A whole frame as the overlay's loop makes it: update, drawing, the wait and the present. */
    void presentedFrame() {
        openFrame();
        drawOnly();
        closeFrame();
    }

    /** Frames until the focused name's marquee has passed its pause and scrolls every frame. */
    void untilTheMarqueeRuns() {
        for (int i = 0; i < 100; i++) presentedFrame();
    }

    /*
     * Drawing alone: one buffer taken, then any number of updates and drawings into it, each drawn
     * through to the buffer's pixels (the renderer records a frame and draws it at its end).
     */
    void openFrame() {
        if (m_open) return;
        m_renderer.startFrame();
        m_open = true;
    }
    void drawOnly() {
        (*m_gui)->update();
        drawTree();
    }
    /** The tree alone, without the screen's update (every 20th one reads each module's state). */
    void drawTree() {
        (*m_gui)->draw(&m_renderer);
        m_renderer.flush();
    }
    void closeFrame() {
        if (m_open) m_renderer.endFrame();
        m_open = false;
    }

    orvo::Gui& gui() { return **m_gui; }

private:
    orvo::gfx::Renderer& m_renderer;
    ScreenOverlay m_overlay;
    std::unique_ptr<orvo::Gui>* m_gui = nullptr;
    bool m_open = false;
};

}  // namespace bench
