// The main loop: orvo::loop, which runs the overlay process from start to teardown.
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

    /* The shared record, the open request and the poller. */
    impl::SharedThreadData shData{};
    shData.running = true;

    eventCreate(&shData.comboEvent, false);

    Thread backgroundThread;
    threadCreate(&backgroundThread, impl::backgroundEventPoller, &shData, nullptr, 0x1000, 0x2C, -2);
    threadStart(&backgroundThread);

    // Whom the openings took the input from, so that each closing gives it back to all of them.
    hlp::InputTakenFrom inputTakenFrom;

    /* The overlay, its services, the display and the first screen. */
    Overlay* overlay = new TOverlay();
    Overlay::s_overlayInstance = overlay;
    overlay->m_closeOnExit = (u8(launchFlags) & u8(impl::LaunchFlags::CloseOnExit)) != 0;
    overlay->m_dataMutex = &shData.dataMutex;

    hlp::doWithSmSession([overlay] { overlay->initServices(); });
    overlay->initScreen();
    overlay->changeTo(overlay->loadInitialGui());

    for (int i = 0; i < argc; i++) {
        if (strcasecmp(argv[i], "--skipCombo") == 0) {
            eventFire(&shData.comboEvent);
            impl::MutexLock lock(&shData.dataMutex);
            overlay->disableNextAnimation();
        }
    }

    while (shData.running) {
        /* Closed: wait for the open request. */
        eventWait(&shData.comboEvent, UINT64_MAX);
        eventClear(&shData.comboEvent);

        {
            // One step for the poller: open, input taken, fade started.
            impl::MutexLock lock(&shData.dataMutex);
            shData.overlayOpen = true;
            hlp::requestForeground(true, inputTakenFrom);
            overlay->show();
        }
        overlay->clearScreen();

        /* Open: one frame, then the input gathered meanwhile. */
        while (shData.running) {
            overlay->loop();

            bool hideNow = false, closeNow = false;
            {
                impl::MutexLock lock(&shData.dataMutex);
                if (!overlay->fadeAnimationPlaying()) {
                    overlay->handleInput(shData.keysDownPending, shData.keysHeld, shData.touchState.count != 0,
                                         shData.touchState.touches[0], shData.joyStickPosLeft, shData.joyStickPosRight);
                }
                shData.keysDownPending = 0;
                hideNow = overlay->shouldHide();
                closeNow = overlay->shouldClose();
            }

            // A close in the dispatch that ends a fade-out still ends the process: the hide
            // would otherwise clear it and leave the overlay resident without a screen.
            if (closeNow) shData.running = false;
            if (hideNow) break;
        }

        /* Back to closed: input goes back, a request from the fade-out is dropped. */
        overlay->clearScreen();
        {
            impl::MutexLock lock(&shData.dataMutex);
            overlay->resetFlags();
            hlp::requestForeground(false, inputTakenFrom);
            shData.overlayOpen = false;
        }
        eventClear(&shData.comboEvent);
    }

    /* Teardown: the poller, the display, the services, the overlay. */
    threadWaitForExit(&backgroundThread);
    threadClose(&backgroundThread);
    eventClose(&shData.comboEvent);

    overlay->exitScreen();
    overlay->exitServices();

    delete overlay;
    Overlay::s_overlayInstance = nullptr;

    return 0;
}

}  // namespace orvo
