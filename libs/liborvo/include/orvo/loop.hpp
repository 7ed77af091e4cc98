// The main loop: orvo::loop, which runs the overlay process from start to teardown, and its phases.
#pragma once

#include <strings.h>
#include <switch.h>

#include <type_traits>

#include "orvo/input_dispatch.hpp"
#include "orvo/mutex_lock.hpp"
#include "orvo/overlay.hpp"
#include "orvo/poller.hpp"
#include "orvo/services.hpp"

namespace orvo {

namespace impl {

/** Creates the open request and starts the event poller on @p shData. */
inline void startPoller(Thread& poller, SharedThreadData& shData) {
    eventCreate(&shData.comboEvent, false);
    threadCreate(&poller, backgroundEventPoller, &shData, nullptr, 0x1000, 0x2C, -2);
    threadStart(&poller);
}

/** The overlay's services, the display and the first screen; nothing is shown yet. */
inline void bringUp(Overlay* overlay) {
    hlp::doWithSmSession([overlay] { overlay->initServices(); });
    overlay->initScreen();
    overlay->changeTo(overlay->loadInitialGui());
}

/** "--skipCombo", in any letter case and anywhere: the first opening comes at once, without its fade. */
inline void applyArguments(Overlay* overlay, SharedThreadData& shData, int argc, char** argv) {
    for (int i = 0; i < argc; i++) {
        if (strcasecmp(argv[i], "--skipCombo") == 0) {
            eventFire(&shData.comboEvent);
            MutexLock lock(&shData.dataMutex);
            overlay->disableNextAnimation();
        }
    }
}

/** Closed: waits for the open request, then opens: input taken, the fade started, one clear frame. */
inline void openOnRequest(Overlay* overlay, SharedThreadData& shData, hlp::InputTakenFrom& inputTakenFrom) {
    eventWait(&shData.comboEvent, UINT64_MAX);
    eventClear(&shData.comboEvent);

    {
        // One step for the poller: open, input taken, fade started.
        MutexLock lock(&shData.dataMutex);
        shData.overlayOpen = true;
        hlp::requestForeground(true, inputTakenFrom);
        overlay->show();
    }
    overlay->clearScreen();
}

/** What the input dispatched after a frame asked for. */
struct AfterFrame {
    bool hide;
    bool close;
};

/** After a frame, under the lock: the input gathered meanwhile, unless a fade plays; it is used up either way. */
inline AfterFrame dispatchGatheredInput(Overlay* overlay, SharedThreadData& shData) {
    MutexLock lock(&shData.dataMutex);
    if (!overlay->fadeAnimationPlaying()) {
        overlay->handleInput(shData.keysDownPending, shData.keysHeld, shData.touchState.count != 0,
                             shData.touchState.touches[0], shData.joyStickPosLeft, shData.joyStickPosRight);
    }
    shData.keysDownPending = 0;
    return {overlay->shouldHide(), overlay->shouldClose()};
}

/** Open: one frame, then the input gathered meanwhile, until a hide or the end of the process. */
inline void runOpenPhase(Overlay* overlay, SharedThreadData& shData) {
    while (shData.running) {
        overlay->loop();
        const AfterFrame after = dispatchGatheredInput(overlay, shData);

        // A close in the dispatch that ends a fade-out still ends the process: the hide
        // would otherwise clear it and leave the overlay resident without a screen.
        if (after.close) shData.running = false;
        if (after.hide) break;
    }
}

/** Back to closed: input goes back, a request from the fade-out is dropped. */
inline void returnToClosed(Overlay* overlay, SharedThreadData& shData, hlp::InputTakenFrom& inputTakenFrom) {
    overlay->clearScreen();
    {
        MutexLock lock(&shData.dataMutex);
        overlay->resetFlags();
        hlp::requestForeground(false, inputTakenFrom);
        shData.overlayOpen = false;
    }
    eventClear(&shData.comboEvent);
}

/** Waits for the poller to end, then lets go of it and of the open request. */
inline void stopPoller(Thread& poller, SharedThreadData& shData) {
    threadWaitForExit(&poller);
    threadClose(&poller);
    eventClose(&shData.comboEvent);
}

}  // namespace impl

/**
 * Runs the overlay process: starts the event poller, creates the overlay
 * and its first screen, then alternates between waiting for the open
 * request and showing frames until the overlay closes. Returns 0.
 *
 * Declared with its default launch flags in orvo/overlay.hpp.
 */
template <typename TOverlay, impl::LaunchFlags launchFlags>
int loop(int argc, char** argv) {
    static_assert(std::is_base_of_v<Overlay, TOverlay>, "the overlay class must derive from orvo::Overlay");
    static_assert(std::is_default_constructible_v<TOverlay>, "the overlay class must be default-constructible");

    impl::SharedThreadData shData{};
    shData.running = true;
    Thread backgroundThread;
    impl::startPoller(backgroundThread, shData);

    // Whom the openings took the input from, so that each closing gives it back to all of them.
    hlp::InputTakenFrom inputTakenFrom;

    Overlay* overlay = new TOverlay();
    Overlay::s_overlayInstance = overlay;
    overlay->m_closeOnExit = (u8(launchFlags) & u8(impl::LaunchFlags::CloseOnExit)) != 0;
    overlay->m_dataMutex = &shData.dataMutex;
    impl::bringUp(overlay);
    impl::applyArguments(overlay, shData, argc, argv);

    while (shData.running) {
        impl::openOnRequest(overlay, shData, inputTakenFrom);
        impl::runOpenPhase(overlay, shData);
        impl::returnToClosed(overlay, shData, inputTakenFrom);
    }

    /* Teardown: the poller, the display, the services, the overlay. */
    impl::stopPoller(backgroundThread, shData);
    overlay->exitScreen();
    overlay->exitServices();

    delete overlay;
    Overlay::s_overlayInstance = nullptr;

    return 0;
}

}  // namespace orvo
