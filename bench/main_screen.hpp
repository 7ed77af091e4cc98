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

/** Replaces the card's modules with @p count generated ones (module_card.hpp), unless it holds them already. */
inline void writeModules(int count) {
    // Frames change nothing on the card, and a benchmark is entered again for every run of it.
    static int written = -1;
    if (count == written) return;
    writeModules(card(), count);
    written = count;
}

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
        // Shown at once, as "--skipCombo" opens it: the first frame is a whole one, not a fade's.
        m_overlay.disableNextAnimation();
        m_overlay.show();
        m_gui = &m_overlay.changeTo(m_overlay.loadInitialGui());
        presentedFrame();
        (*m_gui)->requestFocus((*m_gui)->getTopElement(), orvo::FocusDirection::None, false);
    }
    MainScreen(const MainScreen&) = delete;
    MainScreen& operator=(const MainScreen&) = delete;
    ~MainScreen() {
        closeFrame();
        // A fade cut short would dim every later screen's frames.
        orvo::gfx::Renderer::setOpacity(1.0F);
    }

    /**
     * A whole frame as the overlay's loop makes it: the fade step, update, drawing, the wait and
     * the present; then, unless a fade plays, the input of @p held buttons (pressed anew where
     * they were not held the frame before).
     */
    void presentedFrame(u64 held = 0) {
        closeFrame();
        m_overlay.loop();
        if (!m_overlay.fadeAnimationPlaying())
            m_overlay.handleInput(held & ~m_held, held, false, HidTouchState{}, HidAnalogStickState{},
                                  HidAnalogStickState{});
        m_held = held;
    }

    /** Frames until the focused name's marquee has passed its pause and scrolls every frame. */
    void untilTheMarqueeRuns() {
        for (int i = 0; i < 100; i++) presentedFrame();
    }

    /*
     * A scroll: DDOWN held from the first module. The first ScrollLeadIn frames wait out the key
     * repeat's delay and start the glide; from then on the focus moves every fourth frame and the
     * list glides on every frame, for well over ScrollFrames frames on 200 modules.
     */
    static constexpr int ScrollLeadIn = 60;
    static constexpr int ScrollFrames = 400;
    void scrollFrame() { presentedFrame(HidNpadButton_Down); }
    void startScrolling() {
        for (int i = 0; i < ScrollLeadIn; i++) scrollFrame();
    }

    /** Opens the overlay again as its loop does: the fade-in started and one clear frame; FadeFrames follow. */
    static constexpr int FadeFrames = 5;
    void startFadeIn() {
        closeFrame();
        m_overlay.show();
        m_overlay.clearScreen();
    }
    bool fading() const { return m_overlay.fadeAnimationPlaying(); }

    /** The scroll offset of the list that holds the focus, in pixels; 0 without one. */
    float listOffset() {
        const orvo::elm::Element* focus = gui().getFocusedElement();
        const orvo::elm::Element* list = focus != nullptr ? focus->getParent() : nullptr;
        return list != nullptr && list->isList() ? static_cast<const orvo::elm::List*>(list)->getOffset() : 0.0F;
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
    u64 m_held = 0;
};

}  // namespace bench
