#pragma once

#include <strings.h>
#include <switch.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "orvo/elm.hpp"
#include "orvo/gfx.hpp"
#include "orvo/hlp.hpp"

namespace orvo {

namespace cfg {

/** The buttons that open and close the overlay: L + d-pad down + right stick press unless the settings say otherwise.
 */
inline u64 launchCombo = HidNpadButton_L | HidNpadButton_Down | HidNpadButton_StickR;

}  // namespace cfg

namespace impl {

/** One row of the key table: a button mask, its name in the settings and its symbol in the extension font. */
struct KeyInfo {
    u64 key;
    const char* name;
    const char* glyph;
};

inline constexpr std::array<KeyInfo, 18> KEYS_INFO = {{
    {HidNpadButton_L, "L", "\uE0A4"},
    {HidNpadButton_R, "R", "\uE0A5"},
    {HidNpadButton_ZL, "ZL", "\uE0A6"},
    {HidNpadButton_ZR, "ZR", "\uE0A7"},
    {HidNpadButton_AnySL, "SL", "\uE0A8"},
    {HidNpadButton_AnySR, "SR", "\uE0A9"},
    {HidNpadButton_Left, "DLEFT", "\uE07B"},
    {HidNpadButton_Up, "DUP", "\uE079"},
    {HidNpadButton_Right, "DRIGHT", "\uE07C"},
    {HidNpadButton_Down, "DDOWN", "\uE07A"},
    {HidNpadButton_A, "A", "\uE0A0"},
    {HidNpadButton_B, "B", "\uE0A1"},
    {HidNpadButton_X, "X", "\uE0A2"},
    {HidNpadButton_Y, "Y", "\uE0A3"},
    {HidNpadButton_StickL, "LS", "\uE08A"},
    {HidNpadButton_StickR, "RS", "\uE08B"},
    {HidNpadButton_Minus, "MINUS", "\uE0B6"},
    {HidNpadButton_Plus, "PLUS", "\uE0B5"},
}};

/** How orvo::loop treats going back from the last screen. */
enum class LaunchFlags : u8 {
    None = 0,
    CloseOnExit = BIT(0),
};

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

/** Holds a platform mutex while in scope; a null mutex is not locked. */
class MutexLock {
public:
    explicit MutexLock(Mutex* mutex) : m_mutex(mutex) {
        if (m_mutex != nullptr) mutexLock(m_mutex);
    }
    ~MutexLock() {
        if (m_mutex != nullptr) mutexUnlock(m_mutex);
    }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex* m_mutex;
};

/** What the input dispatcher remembers from one dispatch to the next. */
struct DispatchState {
    HidTouchState initialTouchPos{};
    HidTouchState oldTouchPos{};
    bool oldTouchDetected = false;
    elm::TouchEvent touchEvent = elm::TouchEvent::Touch;
    u32 repeatTick = 0;
    bool shouldShake = true;
};

}  // namespace impl

/* Settings file and key combos. */

namespace hlp {

/** Splits @p str at every @p delim: n delimiters give n + 1 parts, empty ones included. */
inline std::vector<std::string> split(const std::string& str, char delim) {
    std::vector<std::string> out;
    std::size_t previous = 0;
    std::size_t current = str.find(delim);
    while (current != std::string::npos) {
        out.push_back(str.substr(previous, current - previous));
        previous = current + 1;
        current = str.find(delim, previous);
    }
    out.push_back(str.substr(previous));
    return out;
}

namespace ini {

/** Section name to key to value; names compare exactly. */
using IniData = std::map<std::string, std::map<std::string, std::string>>;

inline constexpr char CONFIG_FILE[] = "/config/orvo/config.ini";

/**
 * Parses the settings dialect: every blank anywhere in a line is dropped,
 * "[name]" opens (or reopens) a section, "key=value" adds a key unless the
 * section already has it; anything else is ignored. No comments.
 */
inline IniData parseIni(const std::string& str) {
    IniData iniData;
    std::string lastHeader;

    for (std::string& line : split(str, '\n')) {
        line.erase(std::remove_if(line.begin(), line.end(), [](unsigned char c) { return std::isspace(c) != 0; }),
                   line.end());

        if (!line.empty() && line.front() == '[' && line.back() == ']') {
            lastHeader = line.substr(1, line.size() - 2);
            iniData.try_emplace(lastHeader);
            continue;
        }

        std::vector<std::string> parts = split(line, '=');
        if (parts.size() == 2) iniData[lastHeader].try_emplace(parts[0], parts[1]);
    }

    return iniData;
}

/** The framework's settings from the SD card; empty when the card or the file cannot be read whole. */
inline IniData readOverlaySettings() {
    FsFileSystem fsSdmc;
    if (R_FAILED(fsOpenSdCardFileSystem(&fsSdmc))) return {};
    ScopeGuard fsGuard([&] { fsFsClose(&fsSdmc); });

    // The system library reads FS_MAX_PATH bytes of every path; on the heap, off the poller's small stack.
    std::string configPath(FS_MAX_PATH, '\0');
    std::memcpy(configPath.data(), CONFIG_FILE, sizeof CONFIG_FILE);

    FsFile fileConfig;
    if (R_FAILED(fsFsOpenFile(&fsSdmc, configPath.c_str(), FsOpenMode_Read, &fileConfig))) return {};
    ScopeGuard fileGuard([&] { fsFileClose(&fileConfig); });

    s64 configFileSize = 0;
    if (R_FAILED(fsFileGetSize(&fileConfig, &configFileSize)) || configFileSize < 0) return {};

    std::string configFileData(std::size_t(configFileSize), '\0');
    u64 readSize = 0;
    const Result rc =
        fsFileRead(&fileConfig, 0, configFileData.data(), configFileData.size(), FsReadOption_None, &readSize);
    if (R_FAILED(rc) || readSize != u64(configFileSize)) return {};

    return parseIni(configFileData);
}

}  // namespace ini

/** The button mask of a key name, ignoring letter case; 0 for an unknown name. */
inline u64 stringToKeyCode(const std::string& value) {
    for (const impl::KeyInfo& keyInfo : impl::KEYS_INFO) {
        if (strcasecmp(value.c_str(), keyInfo.name) == 0) return keyInfo.key;
    }
    return 0;
}

/** The buttons of a combo written as names joined by "+"; unknown names add nothing. */
inline u64 comboStringToKeys(const std::string& value) {
    u64 keyCombo = 0;
    for (const std::string& key : split(value, '+')) keyCombo |= stringToKeyCode(key);
    return keyCombo;
}

/** The settings name of exactly the button mask @p key ("DDOWN" for d-pad down), or null. */
inline const char* keyCodeToString(u64 key) {
    for (const impl::KeyInfo& keyInfo : impl::KEYS_INFO) {
        if (keyInfo.key == key) return keyInfo.name;
    }
    return nullptr;
}

/** @p keys as the settings write a combo: the names of the buttons all of whose bits are set, joined by "+". */
inline std::string keysToComboString(u64 keys) {
    std::string combo;
    for (const impl::KeyInfo& keyInfo : impl::KEYS_INFO) {
        if ((keys & keyInfo.key) != keyInfo.key) continue;
        if (!combo.empty()) combo += '+';
        combo += keyInfo.name;
    }
    return combo;
}

/** Every button the settings can name. */
inline u64 allKeyCodes() {
    u64 keys = 0;
    for (const impl::KeyInfo& keyInfo : impl::KEYS_INFO) keys |= keyInfo.key;
    return keys;
}

namespace ini {

/** The key combo @p settings configure (section "orvo", key "key_combo"); 0 when they name no known button. */
inline u64 configuredCombo(const IniData& settings) {
    std::string comboValue;
    if (auto section = settings.find("orvo"); section != settings.end()) {
        if (auto key = section->second.find("key_combo"); key != section->second.end()) comboValue = key->second;
    }
    return comboStringToKeys(comboValue);
}

}  // namespace ini

}  // namespace hlp

namespace impl {

/** Takes the key combo from the settings file; the default stays unless a known button is named. */
inline void parseOverlaySettings() {
    const u64 decodedKeys = hlp::ini::configuredCombo(hlp::ini::readOverlaySettings());
    if (decodedKeys != 0) cfg::launchCombo = decodedKeys;
}

}  // namespace impl

/* Overlay and screens. */

class Overlay;

template <typename TOverlay, impl::LaunchFlags launchFlags = impl::LaunchFlags::CloseOnExit>
int loop(int argc, char** argv);

/** A screen: an element tree with its focus. */
class Gui {
public:
    Gui() = default;
    Gui(const Gui&) = delete;
    Gui& operator=(const Gui&) = delete;

    virtual ~Gui() {
        if (m_topElement != nullptr) delete m_topElement;
    }

    /** Builds the element tree; the screen owns the returned root. */
    virtual elm::Element* createUI() = 0;

    /** Called once per frame, before drawing. */
    virtual void update() {}

    /** The screen's own input handling; true when it used the input. */
    virtual bool handleInput([[maybe_unused]] u64 keysDown, [[maybe_unused]] u64 keysHeld,
                             [[maybe_unused]] const HidTouchState& touchPos,
                             [[maybe_unused]] HidAnalogStickState leftJoyStick,
                             [[maybe_unused]] HidAnalogStickState rightJoyStick) {
        return false;
    }

    elm::Element* getTopElement() { return m_topElement; }
    elm::Element* getFocusedElement() { return m_focusedElement; }

    /** Lets the next dispatch without a focused element give the initial focus again. */
    void restoreFocus() { m_initialFocusSet = false; }

    /**
     * Asks @p element (a container, or the element itself) where the focus
     * goes from the current one in @p direction; a move that finds no new
     * target shakes the highlight when @p shake is set.
     */
    void requestFocus(elm::Element* element, FocusDirection direction, bool shake = true) {
        elm::Element* oldFocus = m_focusedElement;

        if (element != nullptr) {
            m_focusedElement = element->requestFocus(oldFocus, direction);
            if (oldFocus != nullptr) oldFocus->setFocused(false);
            if (m_focusedElement != nullptr) m_focusedElement->setFocused(true);
        }

        if (shake && m_focusedElement != nullptr && m_focusedElement == oldFocus)
            m_focusedElement->shakeHighlight(direction);
    }

    /** Takes the focus away: from whatever has it, or only from @p element if that one has it. */
    void removeFocus(elm::Element* element = nullptr) {
        if (m_focusedElement == nullptr) return;
        if (element != nullptr && element != m_focusedElement) return;
        m_focusedElement->setFocused(false);
        m_focusedElement = nullptr;
    }

    /* Used by the runtime. */

    void draw(gfx::Renderer* renderer) {
        if (m_topElement != nullptr) m_topElement->draw(renderer);
    }

    bool initialFocusSet() const { return m_initialFocusSet; }
    void markInitialFocusSet() { m_initialFocusSet = true; }

protected:
    friend class Overlay;

    elm::Element* m_focusedElement = nullptr;
    elm::Element* m_topElement = nullptr;
    bool m_initialFocusSet = false;
};

/**
 * The overlay: its stack of screens, the fade in and out, and the requests
 * to show, hide and close it. The application derives its overlay from it.
 */
class Overlay {
protected:
    Overlay() = default;

public:
    Overlay(const Overlay&) = delete;
    Overlay& operator=(const Overlay&) = delete;

    /** Destroys the screens still on the stack, oldest first. */
    virtual ~Overlay() {
        while (!m_guiStack.empty()) m_guiStack.pop_front();
    }

    virtual void initServices() {}
    virtual void exitServices() {}
    virtual void onShow() {}
    virtual void onHide() {}
    virtual std::unique_ptr<Gui> loadInitialGui() = 0;

    static Overlay* get() { return s_overlayInstance; }

    /** The owner of the current screen; the stack must not be empty. */
    std::unique_ptr<Gui>& getCurrentGui() { return m_guiStack.back(); }

    /** Starts showing the overlay: a fade-in, or full opacity at once after disableNextAnimation(). */
    void show() {
        // A fade-out that a late hide left behind would end the new opening after one frame.
        m_fadeOutAnimationPlaying = false;
        if (m_disableNextAnimation) {
            m_animationCounter = 5;
            m_disableNextAnimation = false;
        } else {
            m_fadeInAnimationPlaying = true;
            m_animationCounter = 0;
        }

        onShow();

        if (!m_guiStack.empty()) getCurrentGui()->restoreFocus();
    }

    /** Starts the fade-out; after disableNextAnimation() the overlay hides at once instead. */
    void hide() {
        if (m_disableNextAnimation) {
            // No fade: the open phase ends after this frame, fully transparent.
            m_animationCounter = 0;
            m_disableNextAnimation = false;
            m_fadeInAnimationPlaying = false;
            m_fadeOutAnimationPlaying = false;
            m_shouldHide = true;
        } else {
            m_fadeOutAnimationPlaying = true;
            m_animationCounter = 5;
        }

        onHide();
    }

    void close() { m_shouldClose = true; }

    bool fadeAnimationPlaying() const { return m_fadeInAnimationPlaying || m_fadeOutAnimationPlaying; }

    /* Used by the runtime. */

    void initScreen() { gfx::Renderer::get().init(); }
    void exitScreen() { gfx::Renderer::get().exit(); }

    bool shouldHide() const { return m_shouldHide; }
    bool shouldClose() const { return m_shouldClose; }

    /** One fade step: sets this frame's opacity. */
    void animationLoop() {
        if (m_fadeInAnimationPlaying) {
            m_animationCounter++;
            if (m_animationCounter >= 5) m_fadeInAnimationPlaying = false;
        }

        if (m_fadeOutAnimationPlaying) {
            m_animationCounter--;
            if (m_animationCounter == 0) {
                m_fadeOutAnimationPlaying = false;
                m_shouldHide = true;
            }
        }

        gfx::Renderer::setOpacity(std::min(float(0.2 * m_animationCounter), 1.0F));
    }

    /** One frame: fade step, the screen's update, its drawing, then the wait for the display. */
    void loop() {
        gfx::Renderer& renderer = gfx::Renderer::get();
        renderer.startFrame();

        {
            // The poller may hide the overlay meanwhile.
            impl::MutexLock lock(m_dataMutex);
            animationLoop();
        }

        if (!m_guiStack.empty()) {
            getCurrentGui()->update();
            getCurrentGui()->draw(&renderer);
        }

        renderer.endFrame();
    }

    /** One fully transparent frame. */
    void clearScreen() {
        gfx::Renderer& renderer = gfx::Renderer::get();
        renderer.startFrame();
        renderer.clearScreen();
        renderer.endFrame();
    }

    void resetFlags() {
        m_shouldHide = false;
        m_shouldClose = false;
    }

    void disableNextAnimation() { m_disableNextAnimation = true; }

    /** Pushes @p gui with its element tree built; it becomes the current screen. */
    std::unique_ptr<Gui>& changeTo(std::unique_ptr<Gui>&& gui) {
        if (!m_guiStack.empty() && getCurrentGui()->m_focusedElement != nullptr)
            getCurrentGui()->m_focusedElement->resetClickAnimation();

        gui->m_topElement = gui->createUI();

        m_guiStack.push_back(std::move(gui));
        m_guiStackChanges++;
        return m_guiStack.back();
    }

    /** Pops the current screen; the last one hides the overlay, or closes it with close-on-exit. */
    void goBack() {
        if (!m_closeOnExit && m_guiStack.size() == 1) {
            hide();
            return;
        }

        if (!m_guiStack.empty()) {
            m_guiStack.pop_back();
            m_guiStackChanges++;
        }

        if (m_guiStack.empty()) close();
    }

    /** Turns one frame's input into element and screen events; see the steps inside. */
    void handleInput(u64 keysDown, u64 keysHeld, bool touchDetected, const HidTouchState& touchPos,
                     HidAnalogStickState joyStickPosLeft, HidAnalogStickState joyStickPosRight);

protected:
    std::list<std::unique_ptr<Gui>> m_guiStack;
    bool m_fadeInAnimationPlaying = true;
    bool m_fadeOutAnimationPlaying = false;
    u8 m_animationCounter = 0;
    bool m_shouldHide = false;
    bool m_shouldClose = false;
    bool m_disableNextAnimation = false;
    bool m_closeOnExit = false;

    static inline Overlay* s_overlayInstance = nullptr;

private:
    template <typename TOverlay, impl::LaunchFlags launchFlags>
    friend int loop(int argc, char** argv);

    /** Offers B alone to @p gui as a back request; goes back unless the screen takes it. */
    void offerBack(Gui* gui) {
        if (!gui->handleInput(HidNpadButton_B, 0, HidTouchState{}, HidAnalogStickState{}, HidAnalogStickState{}))
            goBack();
    }

    // Counts pushes and pops, so that a dispatch sees when a callback changed the screen.
    u64 m_guiStackChanges = 0;
    // The shared data mutex while orvo::loop runs: the frame's fade step takes it.
    Mutex* m_dataMutex = nullptr;
    impl::DispatchState m_dispatch;
};

inline void Overlay::handleInput(u64 keysDown, u64 keysHeld, bool touchDetected, const HidTouchState& touchPos,
                                 HidAnalogStickState joyStickPosLeft, HidAnalogStickState joyStickPosRight) {
    constexpr u64 AnyDirection =
        HidNpadButton_AnyUp | HidNpadButton_AnyDown | HidNpadButton_AnyLeft | HidNpadButton_AnyRight;
    impl::DispatchState& d = m_dispatch;

    if (m_guiStack.empty()) return;
    Gui* currentGui = getCurrentGui().get();
    elm::Element* currentFocus = currentGui->m_focusedElement;
    elm::Element* topElement = currentGui->m_topElement;

    // A callback that pushes or pops a screen ends the use of this one: a popped screen is gone.
    const u64 changesAtStart = m_guiStackChanges;
    auto screenUnchanged = [&] { return m_guiStackChanges == changesAtStart; };

    /* Nothing focused: B goes back; otherwise the initial focus may be given. */
    if (currentFocus == nullptr) {
        if (keysDown & HidNpadButton_B) {
            offerBack(currentGui);
            return;
        }

        if (topElement == nullptr) return;

        if (!currentGui->initialFocusSet() || (keysDown & AnyDirection)) {
            currentGui->requestFocus(topElement, FocusDirection::None, false);
            currentGui->markInitialFocusSet();
            d.repeatTick = 1;
        }
    }

    /* The focused element and its parents: clicks first, then other input. */
    bool handled = false;
    for (elm::Element* e = currentFocus; e != nullptr && !handled && screenUnchanged();) {
        handled = e->onClick(keysDown);
        if (!handled && screenUnchanged()) e = e->getParent();
    }
    for (elm::Element* e = currentFocus; e != nullptr && !handled && screenUnchanged();) {
        handled = e->handleInput(keysDown, keysHeld, touchPos, joyStickPosLeft, joyStickPosRight);
        if (!handled && screenUnchanged()) e = e->getParent();
    }

    if (!screenUnchanged()) return;

    handled |= currentGui->handleInput(keysDown, keysHeld, touchPos, joyStickPosLeft, joyStickPosRight);
    if (!screenUnchanged()) return;

    /* Focus navigation with key repeat, and B when no single direction is held. */
    if (!handled && currentFocus != nullptr) {
        const bool up = keysHeld & HidNpadButton_AnyUp;
        const bool down = keysHeld & HidNpadButton_AnyDown;
        const bool left = keysHeld & HidNpadButton_AnyLeft;
        const bool right = keysHeld & HidNpadButton_AnyRight;
        const int directionsHeld = int(up) + int(down) + int(left) + int(right);

        if (directionsHeld == 1) {
            if ((d.repeatTick == 0 || d.repeatTick > 20) && d.repeatTick % 4 == 0) {
                const FocusDirection direction = up     ? FocusDirection::Up
                                                 : down ? FocusDirection::Down
                                                 : left ? FocusDirection::Left
                                                        : FocusDirection::Right;
                currentGui->requestFocus(currentFocus->getParent(), direction, d.shouldShake);
                d.shouldShake = currentGui->getFocusedElement() != currentFocus;
            }
            d.repeatTick++;
        } else {
            if (keysDown & HidNpadButton_B) goBack();
            d.repeatTick = 0;
            d.shouldShake = true;
            if (!screenUnchanged()) return;
        }
    }

    /* Touch: the release of the previous touch, or this sample's event. */
    if (!touchDetected && d.oldTouchDetected && topElement != nullptr) {
        topElement->onTouch(elm::TouchEvent::Release, s32(d.oldTouchPos.x), s32(d.oldTouchPos.y), s32(d.oldTouchPos.x),
                            s32(d.oldTouchPos.y), s32(d.initialTouchPos.x), s32(d.initialTouchPos.y));
    }

    if (touchDetected) {
        const u64 xDistance = u64(std::llabs(s64(d.initialTouchPos.x) - s64(touchPos.x)));
        const u64 yDistance = u64(std::llabs(s64(d.initialTouchPos.y) - s64(touchPos.y)));

        if (xDistance * xDistance + yDistance * yDistance > 1000) {
            elm::Element::setInputMode(InputMode::TouchScroll);
            d.touchEvent = elm::TouchEvent::Scroll;
        } else if (d.touchEvent != elm::TouchEvent::Scroll) {
            d.touchEvent = elm::TouchEvent::Hold;
        }

        // The finger has just come down: a new touch starts here.
        if (!d.oldTouchDetected) {
            d.initialTouchPos = touchPos;
            elm::Element::setInputMode(InputMode::Touch);
            currentGui->removeFocus();
            d.touchEvent = elm::TouchEvent::Touch;
        }

        if (topElement != nullptr) {
            topElement->onTouch(d.touchEvent, s32(touchPos.x), s32(touchPos.y), s32(d.oldTouchPos.x),
                                s32(d.oldTouchPos.y), s32(d.initialTouchPos.x), s32(d.initialTouchPos.y));
        }

        d.oldTouchPos = touchPos;

        // A tap beside the panel hides the overlay.
        if (touchPos.x >= cfg::FramebufferWidth && elm::Element::getInputMode() == InputMode::Touch) {
            d.oldTouchPos = HidTouchState{};
            d.initialTouchPos = HidTouchState{};
            hide();
        }
    } else {
        // A touch that began and ended in the bottom-left corner means back.
        const u32 backAreaTop = u32(s32(cfg::FramebufferHeight) - 73);
        auto inBackArea = [&](const HidTouchState& p) { return p.x < 150 && p.y > backAreaTop; };
        if (inBackArea(d.oldTouchPos) && inBackArea(d.initialTouchPos) && screenUnchanged()) offerBack(currentGui);

        d.oldTouchPos = HidTouchState{};
        elm::Element::setInputMode(InputMode::Controller);
        d.initialTouchPos = HidTouchState{};
    }

    d.oldTouchDetected = touchDetected;
}

/* The event poller. */

namespace impl {

/**
 * The overlay's second thread: samples the controllers, sticks and touch
 * screen every 20 ms for the main loop, opens and closes the overlay on the
 * key combo, and hides it on the home and power buttons.
 */
inline void backgroundEventPoller(void* args) {
    SharedThreadData* shData = static_cast<SharedThreadData*>(args);

    /* The home and power button events, closed in reverse order on return. */
    Event homeButtonPressEvent = {};
    hidsysAcquireHomeButtonEventHandle(&homeButtonPressEvent, false);
    eventClear(&homeButtonPressEvent);
    hlp::ScopeGuard homeButtonEventGuard([&] { eventClose(&homeButtonPressEvent); });

    Event powerButtonPressEvent = {};
    hidsysAcquireSleepButtonEventHandle(&powerButtonPressEvent, false);
    eventClear(&powerButtonPressEvent);
    hlp::ScopeGuard powerButtonEventGuard([&] { eventClose(&powerButtonPressEvent); });

    parseOverlaySettings();

    /* Controllers and touch screen; the first sample only sets what was already held. */
    padConfigureInput(8, HidNpadStyleSet_NpadStandard | HidNpadStyleTag_NpadSystemExt);
    PadState pad;
    padInitializeAny(&pad);
    hidInitializeTouchScreen();
    padUpdate(&pad);

    const Waiter objects[2] = {waiterForEvent(&homeButtonPressEvent), waiterForEvent(&powerButtonPressEvent)};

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
        const Result rc = waitObjects(&idx, objects, 2, 20'000'000ULL);
        if (R_SUCCEEDED(rc)) {
            {
                MutexLock lock(&shData->dataMutex);
                if (shData->overlayOpen) {
                    Overlay::get()->hide();
                    shData->overlayOpen = false;
                }
            }
            if (idx == 0) {
                eventClear(&homeButtonPressEvent);
            } else {
                eventClear(&powerButtonPressEvent);
            }
        } else if (rc != KERNELRESULT(TimedOut)) {
            fatalThrow(rc);
        }
    }
}

}  // namespace impl

/* The main loop. */

/**
 * Runs the overlay process: starts the event poller, creates the overlay
 * and its first screen, then alternates between waiting for the open
 * request and showing frames until the overlay closes. Returns 0.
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
            hlp::requestForeground(true);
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

            if (hideNow) break;
            if (closeNow) shData.running = false;
        }

        /* Back to closed: input goes back, a request from the fade-out is dropped. */
        overlay->clearScreen();
        {
            impl::MutexLock lock(&shData.dataMutex);
            overlay->resetFlags();
            hlp::requestForeground(false);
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
