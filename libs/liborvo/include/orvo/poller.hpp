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

/** Configures the controllers and touch screen; the first sample only sets what was already held. */
inline void setUpInput(PadState& pad) {
    padConfigureInput(8, HidNpadStyleSet_NpadStandard | HidNpadStyleTag_NpadSystemExt);
    padInitializeAny(&pad);
    hidInitializeTouchScreen();
    padUpdate(&pad);
}

/** Hides the open overlay; the caller holds the data mutex. */
inline void hideOverlay(SharedThreadData& shData) {
    Overlay::get()->hide();
    shData.overlayOpen = false;
}

/** One sample published under the lock; the combo opens the overlay, or hides it when open. */
inline void publishSample(SharedThreadData& shData, PadState& pad) {
    padUpdate(&pad);

    MutexLock lock(&shData.dataMutex);

    shData.keysDown = padGetButtonsDown(&pad);
    shData.keysHeld = padGetButtons(&pad);
    shData.joyStickPosLeft = padGetStickPos(&pad, 0);
    shData.joyStickPosRight = padGetStickPos(&pad, 1);

    if (hidGetTouchScreenStates(&shData.touchState, 1) == 0) shData.touchState = HidTouchScreenState{};

    // Every combo button held, at least one of them just pressed.
    const u64 combo = cfg::launchCombo;
    if ((shData.keysHeld & combo) == combo && (shData.keysDown & combo) != 0) {
        if (shData.overlayOpen)
            hideOverlay(shData);
        else
            eventFire(&shData.comboEvent);
    }

    shData.keysDownPending |= shData.keysDown;
}

/**
 * The home and power button events the poller waits on between samples.
 * Only the events it has: waiting on one it could not acquire would fail every poll, and that is fatal.
 */
struct ButtonWaitList {
    Waiter objects[2];
    Event* waited[2];
    s32 numObjects = 0;

    void add(Event* event) {
        objects[numObjects] = waiterForEvent(event);
        waited[numObjects++] = event;
    }
};

/** Waits out the poll period; a button pressed meanwhile hides the overlay at once. */
inline void waitForButtons(SharedThreadData& shData, ButtonWaitList& buttons) {
    s32 idx = 0;
    const Result rc = waitObjects(&idx, buttons.objects, buttons.numObjects, 20'000'000ULL);
    if (R_SUCCEEDED(rc)) {
        {
            MutexLock lock(&shData.dataMutex);
            if (shData.overlayOpen) hideOverlay(shData);
        }
        eventClear(buttons.waited[idx]);
    } else if (rc != KERNELRESULT(TimedOut)) {
        fatalThrow(rc);
    }
}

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

    PadState pad;
    setUpInput(pad);

    ButtonWaitList buttons;
    if (haveHomeButton) buttons.add(&homeButtonPressEvent);
    if (havePowerButton) buttons.add(&powerButtonPressEvent);

    while (shData->running) {
        publishSample(*shData, pad);
        waitForButtons(*shData, buttons);
    }
}

}  // namespace orvo::impl
