// The event poller: the second thread that samples input, watches the key combo, home and power.
#pragma once

#include <switch.h>

#include <atomic>

#include "orvo/mutex_lock.hpp"
#include "orvo/overlay.hpp"
#include "orvo/scope_guard.hpp"
#include "orvo/settings.hpp"

namespace orvo::impl {

/** What the main loop and the event poller share. Zero-filled it is valid: the mutex is free. */
struct SharedThreadData {
    std::atomic<bool> running;

    Event comboEvent;
    bool overlayOpen;

    Mutex dataMutex;
    u64 keysDown;
    u64 keysDownPending;
    u64 keysHeld;
    HidTouchScreenState touchState;
    HidAnalogStickState joyStickPosLeft;
    HidAnalogStickState joyStickPosRight;
};

/**
 * The overlay's second thread: samples the controllers, sticks and touch
 * screen every 20 ms for the main loop, opens and closes the overlay on the
 * key combo, and hides it on the home and power buttons.
 */
inline void backgroundEventPoller(void* args) {
    SharedThreadData* shData = static_cast<SharedThreadData*>(args);

    /* The home and power button events, closed in reverse order on return. */
    Event homeButtonPressEvent = {};
    const bool haveHomeButton = R_SUCCEEDED(hidsysAcquireHomeButtonEventHandle(&homeButtonPressEvent, false));
    eventClear(&homeButtonPressEvent);
    hlp::ScopeGuard homeButtonEventGuard([&] { eventClose(&homeButtonPressEvent); });

    Event powerButtonPressEvent = {};
    const bool havePowerButton = R_SUCCEEDED(hidsysAcquireSleepButtonEventHandle(&powerButtonPressEvent, false));
    eventClear(&powerButtonPressEvent);
    hlp::ScopeGuard powerButtonEventGuard([&] { eventClose(&powerButtonPressEvent); });

    parseOverlaySettings();

    /* Controllers and touch screen; the first sample only sets what was already held. */
    padConfigureInput(8, HidNpadStyleSet_NpadStandard | HidNpadStyleTag_NpadSystemExt);
    PadState pad;
    padInitializeAny(&pad);
    hidInitializeTouchScreen();
    padUpdate(&pad);

    // Only the events it has: waiting on one it could not acquire would fail every poll, and that is fatal.
    Waiter objects[2];
    Event* waited[2];
    s32 numObjects = 0;
    auto waitFor = [&](Event* event) {
        objects[numObjects] = waiterForEvent(event);
        waited[numObjects++] = event;
    };
    if (haveHomeButton) waitFor(&homeButtonPressEvent);
    if (havePowerButton) waitFor(&powerButtonPressEvent);

    while (shData->running) {
        padUpdate(&pad);

        {
            MutexLock lock(&shData->dataMutex);

            shData->keysDown = padGetButtonsDown(&pad);
            shData->keysHeld = padGetButtons(&pad);
            shData->joyStickPosLeft = padGetStickPos(&pad, 0);
            shData->joyStickPosRight = padGetStickPos(&pad, 1);

            if (hidGetTouchScreenStates(&shData->touchState, 1) == 0) shData->touchState = HidTouchScreenState{};

            // Every combo button held, at least one of them just pressed.
            const u64 combo = cfg::launchCombo;
            if ((shData->keysHeld & combo) == combo && (shData->keysDown & combo) != 0) {
                if (shData->overlayOpen) {
                    Overlay::get()->hide();
                    shData->overlayOpen = false;
                } else {
                    eventFire(&shData->comboEvent);
                }
            }

            shData->keysDownPending |= shData->keysDown;
        }

        s32 idx = 0;
        const Result rc = waitObjects(&idx, objects, numObjects, 20'000'000ULL);
        if (R_SUCCEEDED(rc)) {
            {
                MutexLock lock(&shData->dataMutex);
                if (shData->overlayOpen) {
                    Overlay::get()->hide();
                    shData->overlayOpen = false;
                }
            }
            eventClear(waited[idx]);
        } else if (rc != KERNELRESULT(TimedOut)) {
            fatalThrow(rc);
        }
    }
}

}  // namespace orvo::impl
