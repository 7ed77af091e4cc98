/*
 * Supplies an overlay, a screen, a list and its rows for the runtime tests, which write what
 * happens to them as text lines into a shared Recorder. TestOverlay::loadInitialGui() makes a
 * TestGui unless a test supplies its own maker, and the screen's createUI() builds a TestList that
 * owns its TestItem rows. Tests compare the recorded lines, or set hooks such as onUpdate and
 * onInput to act inside a call. The objects hold the recorder by reference, so it must outlive
 * them. The global key mask limits which keys are reported, not which are passed on.
 */
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <orvo.hpp>
#include <string>
#include <vector>

namespace rttest {

/* Buttons by short name. */
constexpr u64 A = HidNpadButton_A;
constexpr u64 B = HidNpadButton_B;
constexpr u64 X = HidNpadButton_X;
constexpr u64 L = HidNpadButton_L;
constexpr u64 RS = HidNpadButton_StickR;
constexpr u64 Up = HidNpadButton_Up;
constexpr u64 Down = HidNpadButton_Down;
constexpr u64 Right = HidNpadButton_Right;
constexpr u64 StickLDown = HidNpadButton_StickLDown;
// Each Any mask joins the d-pad bit with the stick bits of that direction, so leaving these keys
// out of the reports also covers bits such as StickLDown, which Down alone does not.
constexpr u64 Directions = HidNpadButton_AnyUp | HidNpadButton_AnyDown | HidNpadButton_AnyLeft | HidNpadButton_AnyRight;

using orvo::FocusDirection;
using orvo::InputMode;
using orvo::elm::Element;
using orvo::elm::TouchEvent;

/** The button names of a mask, joined by "+", in key-table order. */
inline std::string keyNames(u64 keys) {
    std::string out;
    for (const orvo::impl::KeyInfo& info : orvo::impl::KEYS_INFO) {
        // An entry with several bits is named only when all of them are set.
        if ((keys & info.key) != info.key) continue;
        if (!out.empty()) out += '+';
        out += info.name;
        // Named bits are removed, so a later entry that shares them is not listed as well and only
        // unnamed bits remain after the loop.
        keys &= ~info.key;
    }
    // Keeps unnamed bits visible instead of dropping them: if no entry covers bit 40, it appears
    // as 0x10000000000.
    if (keys != 0) {
        if (!out.empty()) out += '+';
        out += "0x" + [&] {
            char buf[24];
            // The cast makes the argument match %llx whichever integer type u64 is; 16 digits and
            // the terminator fit the buffer.
            std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(keys));
            return std::string(buf);
        }();
    }
    return out;
}

inline const char* eventName(TouchEvent e) {
    switch (e) {
        case TouchEvent::Touch: return "Touch";
        case TouchEvent::Hold: return "Hold";
        case TouchEvent::Scroll: return "Scroll";
        case TouchEvent::Release: return "Release";
    }
    return "?";
}

inline const char* directionName(FocusDirection d) {
    switch (d) {
        case FocusDirection::None: return "None";
        case FocusDirection::Up: return "Up";
        case FocusDirection::Down: return "Down";
        case FocusDirection::Left: return "Left";
        case FocusDirection::Right: return "Right";
    }
    return "?";
}

/** The keys that the test elements and screens report; tests about navigation leave directions out. */
inline u64 g_reportedKeys = ~0ULL;

/** What the test objects report, in order; safe to append from several threads. */
class Recorder {
public:
    void add(std::string line) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(std::move(line));
    }
    std::vector<std::string> lines() const {
        // The copy is made while the lock is held, so the caller can compare it while other
        // threads go on adding.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }

private:
    // Mutable because lines() is const and still has to lock it.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

/** A focusable row that reports its clicks; a click listener may be set as on any element. */
class TestItem : public Element {
public:
    TestItem(Recorder& rec, std::string name) : m_rec(rec), m_name(std::move(name)) {}
    ~TestItem() override {
        // Runs in the destructor's body, while the row's name and its other members still exist.
        if (onDestroy) onDestroy();
    }

    // Ignores the direction and the old focus; a null answer makes TestList try the next row.
    Element* requestFocus(Element*, FocusDirection) override { return focusable ? this : nullptr; }

    bool onClick(u64 keys) override {
        // Counts each call, even one whose keys the report mask hides. The base call at the end
        // still gives a click listener its turn and supplies the result.
        clicks++;
        if ((keys & g_reportedKeys) != 0) m_rec.add(m_name + ".click(" + keyNames(keys & g_reportedKeys) + ")");
        return Element::onClick(keys);
    }

    bool handleInput(u64 keysDown, u64, const HidTouchState&, HidAnalogStickState, HidAnalogStickState) override {
        if ((keysDown & g_reportedKeys) != 0) m_rec.add(m_name + ".input(" + keyNames(keysDown & g_reportedKeys) + ")");
        return inputResult;
    }

    void draw(orvo::gfx::Renderer*) override {}
    void layout(u16, u16, u16, u16) override {}

    const std::string& name() const { return m_name; }
    /** Whether a shake started since the last call, and in which direction; forgets it. */
    bool takeShake(FocusDirection* direction) {
        if (!m_highlightShaking) return false;
        *direction = m_highlightShakingDirection;
        // Forgetting the shake lets a test tell a new one from one it has already seen. Without a
        // shake, the caller's direction is left as it was.
        m_highlightShaking = false;
        return true;
    }

    bool focusable = true;
    bool inputResult = false;
    int clicks = 0;
    std::function<void()> onDestroy;

private:
    Recorder& m_rec;
    std::string m_name;
};

/**
 * A column of items: the focus starts on the first focusable one and moves
 * up and down; at an end it stays. It receives the screen's touches.
 */
class TestList : public Element {
public:
    explicit TestList(Recorder& rec) : m_rec(rec) {}

    // The list owns the row and the caller gets a plain pointer, which stays valid as more rows
    // are added because the vector moves only the unique_ptrs.
    TestItem* add(std::string name) {
        m_items.push_back(std::make_unique<TestItem>(m_rec, std::move(name)));
        m_items.back()->setParent(this);
        return m_items.back().get();
    }

    // Finds the next row that accepts the focus, skipping those that refuse. With four rows, row 1
    // focused and row 2 not focusable, Down tries 2, then takes 3. If no row accepts, Up and Down
    // return the old focus, while None returns null.
    Element* requestFocus(Element* oldFocus, FocusDirection direction) override {
        const int count = int(m_items.size());
        switch (direction) {
            case FocusDirection::None:
                // Starts at row 0 whatever m_focused says, so None goes back to the first
                // focusable row.
                for (int i = 0; i < count; i++)
                    if (Element* e = take(i, oldFocus, direction)) return e;
                return nullptr;
            case FocusDirection::Down:
                for (int i = m_focused + 1; i < count; i++)
                    if (Element* e = take(i, oldFocus, direction)) return e;
                return oldFocus;
            case FocusDirection::Up:
                for (int i = m_focused - 1; i >= 0; i--)
                    if (Element* e = take(i, oldFocus, direction)) return e;
                return oldFocus;
            default: return oldFocus;
        }
    }

    bool onTouch(TouchEvent event, s32 currX, s32 currY, s32 prevX, s32 prevY, s32 initialX, s32 initialY) override {
        // Records current, previous and initial position in that order, for example "touch(Hold
        // 12,30 10,30 10,28)". The line is added before the hook runs, so whatever the hook
        // records comes after it.
        m_rec.add(std::string("touch(") + eventName(event) + " " + std::to_string(currX) + "," + std::to_string(currY) +
                  " " + std::to_string(prevX) + "," + std::to_string(prevY) + " " + std::to_string(initialX) + "," +
                  std::to_string(initialY) + ")");
        if (onTouchHook) onTouchHook(event);
        return false;
    }

    void draw(orvo::gfx::Renderer*) override { draws++; }
    void layout(u16, u16, u16, u16) override {}

    TestItem* item(size_t i) { return m_items[i].get(); }
    size_t size() const { return m_items.size(); }

    int draws = 0;
    std::function<void(TouchEvent)> onTouchHook;

private:
    Element* take(int i, Element* oldFocus, FocusDirection direction) {
        Element* e = m_items[size_t(i)]->requestFocus(oldFocus, direction);
        // Moves only when the row accepted, so a failed search leaves the position unchanged for
        // the next move.
        if (e != nullptr) m_focused = i;
        return e;
    }

    Recorder& m_rec;
    std::vector<std::unique_ptr<TestItem>> m_items;
    // At -1 no row has been taken yet: Down then starts at row 0, and Up finds nothing and returns
    // the old focus.
    int m_focused = -1;
};

/** A screen whose tree is a TestList of @c items rows named prefix0, prefix1, ... */
class TestGui : public orvo::Gui {
public:
    TestGui(Recorder& rec, std::string name, int items = 4) : m_rec(rec), m_name(std::move(name)), m_items(items) {}
    ~TestGui() override { m_rec.add(m_name + ".~Gui"); }

    Element* createUI() override {
        m_rec.add(m_name + ".createUI");
        if (withoutTree) return nullptr;
        // The tree is handed over through the return value; this pointer only gives tests access
        // and must not be deleted here. It stays null when withoutTree is set.
        list = new TestList(m_rec);
        for (int i = 0; i < m_items; i++) list->add(m_name + std::to_string(i));
        // Runs once the rows exist but before the list is returned, so a test can alter rows ahead
        // of their use; the hook must be set before the screen is handed to changeTo().
        if (onCreateUI) onCreateUI(*list);
        return list;
    }

    void update() override {
        updates++;
        if (onUpdate) onUpdate();
    }

    bool handleInput(u64 keysDown, u64 keysHeld, const HidTouchState& touchPos, HidAnalogStickState left,
                     HidAnalogStickState right) override {
        if ((keysDown & g_reportedKeys) != 0)
            m_rec.add(m_name + ".screen(" + keyNames(keysDown & g_reportedKeys) + ")");
        // The hook gets the unmasked keys and decides the result; without it the screen returns
        // false.
        if (onInput) return onInput(keysDown, keysHeld, touchPos, left, right);
        return false;
    }

    const std::string& name() const { return m_name; }

    TestList* list = nullptr;
    bool withoutTree = false;
    int updates = 0;
    std::function<void(TestList&)> onCreateUI;
    std::function<void()> onUpdate;
    std::function<bool(u64, u64, const HidTouchState&, HidAnalogStickState, HidAnalogStickState)> onInput;

private:
    Recorder& m_rec;
    std::string m_name;
    int m_items;
};

/** An overlay that reports its virtual calls; its first screen comes from @c makeInitialGui. */
class TestOverlay : public orvo::Overlay {
public:
    explicit TestOverlay(Recorder& rec) : m_rec(rec) {}
    ~TestOverlay() override { m_rec.add("~Overlay"); }

    void initServices() override { m_rec.add("initServices"); }
    void exitServices() override { m_rec.add("exitServices"); }
    void onShow() override { m_rec.add("onShow"); }
    void onHide() override { m_rec.add("onHide"); }

    std::unique_ptr<orvo::Gui> loadInitialGui() override {
        m_rec.add("loadInitialGui");
        // A test must set the maker before this call; the loadInitialGui line is recorded either
        // way, ahead of the new screen's own lines.
        if (makeInitialGui) return makeInitialGui();
        return std::make_unique<TestGui>(m_rec, "main");
    }

    void setCloseOnExit(bool closeOnExit) { m_closeOnExit = closeOnExit; }
    u8 animationCounter() const { return m_animationCounter; }
    size_t screens() const { return m_guiStack.size(); }
    // The cast is unchecked, so a test that calls this may put only TestGui screens on the stack.
    // The empty check comes first because there is no current screen to fetch after the last one
    // is popped.
    TestGui* current() { return m_guiStack.empty() ? nullptr : static_cast<TestGui*>(getCurrentGui().get()); }

    std::function<std::unique_ptr<orvo::Gui>()> makeInitialGui;

private:
    Recorder& m_rec;
};

}  // namespace rttest
