// Input dispatch: clicks, the screen's input, focus navigation with key repeat and shake,
// going back, the touch state machine and the input mode.
#include <gtest/gtest.h>

#include <memory>
#include <orvo.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "runtime_fixtures.hpp"

namespace {

using namespace rttest;


/** One sample handed to the dispatcher, @c times dispatches in a row. */
struct Input {
    // Nothing derives this from held: run() passes the same value to each of the times dispatches,
    // so a key set here would be newly down again in every one of them. That is why press() is a
    // single dispatch and hold() leaves this 0.
    u64 down = 0;
    u64 held = 0;
    bool touch = false;
    u32 x = 0, y = 0;
    int times = 1;
};

// No key and no finger. After finger() this is the lift, and its position is 0,0, so the
// coordinates logged with a Release are those the dispatcher remembered. As the first input it
// only lets the screen take its initial focus, which is why many sequences begin with it.
Input idle(int times = 1) { return Input{0, 0, false, 0, 0, times}; }
/** A press: newly down and held. */
Input press(u64 keys) { return Input{keys, keys, false, 0, 0, 1}; }
// Continues a press() without a new key-down. Any dispatch between the two without the key ends
// the hold, and the repeat count starts again.
Input hold(u64 keys, int times = 1) { return Input{0, keys, false, 0, 0, times}; }
// Consecutive fingers are one touch that moves; an idle() between them lifts it, and the next
// finger begins a new touch.
Input finger(u32 x, u32 y, int times = 1) { return Input{0, 0, true, x, y, times}; }

const char* modeName(InputMode m) {
    switch (m) {
        case InputMode::Controller: return "Controller";
        case InputMode::Touch: return "Touch";
        case InputMode::TouchScroll: return "TouchScroll";
    }
    return "?";
}

/**
 * Feeds inputs to an overlay's dispatcher and writes what happened, each
 * line prefixed with the dispatch number: the test elements' and screens'
 * reports, then focus moves, shakes, the input mode, the screen count and
 * the close request whenever they change.
 */
class Harness {
public:
    // With closeOnExit, going back from the last screen removes it and asks to close; without it,
    // the overlay hides and keeps the screen. The reports of building the first screens are
    // dropped and their count is taken as known, so a log begins with the first dispatch.
    Harness(bool closeOnExit, int screens) {
        overlay.setCloseOnExit(closeOnExit);
        push("main");
        if (screens > 1) push("second");
        rec.clear();
        m_lastScreens = overlay.screens();
    }

    // The overlay owns the screen; the returned pointer is good only until that screen is popped.
    // Nothing is cleared here, so a push made by a listener during run() shows up in the log as
    // createUI and a new screen count.
    TestGui* push(const std::string& name, int items = 4, bool withoutTree = false) {
        auto gui = std::make_unique<TestGui>(rec, name, items);
        gui->withoutTree = withoutTree;
        TestGui* raw = gui.get();
        overlay.changeTo(std::move(gui));
        return raw;
    }

    // Dispatch numbers go on from one call to the next, so a second run() in a test continues
    // where the first stopped. The result is empty when nothing was reported.
    std::string run(const std::vector<Input>& inputs) {
        std::ostringstream out;
        for (const Input& in : inputs) {
            for (int t = 0; t < in.times; t++) {
                const int n = ++m_dispatches;
                HidTouchState pos{};
                pos.x = in.x;
                pos.y = in.y;
                // The sticks carry fixed nonzero values that add up to 10, so a handler that is
                // given zeroed sticks can be told from one that gets the real sample.
                overlay.handleInput(in.down, in.held, in.touch, pos, HidAnalogStickState{1, 2},
                                    HidAnalogStickState{3, 4});
                observe(n, out);
            }
        }
        std::string s = out.str();
        // Each entry ends with a space; the last is cut off so that logs compare exactly. The
        // check matters because pop_back() on an empty string is undefined.
        if (!s.empty()) s.pop_back();
        return s;
    }

    /** Takes the present state as the start: nothing reported so far counts. */
    void settle() {
        // The input mode is left out on purpose of the state taken here: m_lastMode keeps the last
        // mode observe() saw, so a touch still down across settle() reports its return to
        // Controller later.
        rec.clear();
        m_lastScreens = overlay.screens();
        m_lastFocus = "-";
        // The cast is unchecked, so whatever holds the focus in these tests must be a TestItem.
        // With no screen or no focus the name stays "-".
        if (TestGui* gui = overlay.current(); gui && gui->getFocusedElement())
            m_lastFocus = static_cast<TestItem*>(gui->getFocusedElement())->name();
        // A close already asked for is taken as seen; otherwise the next dispatch would report it
        // as its own.
        m_closeSeen = overlay.shouldClose();
    }

    // Must be declared before the overlay: members are destroyed in reverse order, and the
    // overlay's screens still report their destruction to the recorder.
    Recorder rec;
    TestOverlay overlay{rec};

private:
    // Entries of one dispatch are grouped by kind, not by time: first what the recorder collected,
    // in its order, then the changes found by comparing with the last dispatch. So "1:onHide
    // 1:mode=Touch" does not say that the mode changed after the hide.
    void observe(int n, std::ostringstream& out) {
        for (const std::string& line : rec.lines()) out << n << ':' << line << ' ';
        rec.clear();

        if (overlay.screens() != m_lastScreens) {
            m_lastScreens = overlay.screens();
            out << n << ":screens=" << m_lastScreens << ' ';
            // The new top screen has a focus of its own. Starting from "-" reports that focus once
            // it is given, and keeps a screen that has none yet from logging a lost focus.
            m_lastFocus = "-";
        }
        TestGui* gui = overlay.current();
        // There is no current screen after the last one is popped, and no list on a screen without
        // a tree; both still get the mode and close checks below.
        if (gui != nullptr && gui->list != nullptr) {
            Element* focus = gui->getFocusedElement();
            const std::string name = focus ? static_cast<TestItem*>(focus)->name() : "-";
            if (name != m_lastFocus) out << n << ":focus=" << name << ' ';
            m_lastFocus = name;
            // Every item is asked, not just the focused one, so a shake on the wrong item would
            // appear in the log as well.
            for (size_t i = 0; i < gui->list->size(); i++) {
                FocusDirection dir{};
                if (gui->list->item(i)->takeShake(&dir))
                    out << n << ":shake(" << gui->list->item(i)->name() << "," << directionName(dir) << ") ";
            }
        }
        if (Element::getInputMode() != m_lastMode) {
            m_lastMode = Element::getInputMode();
            out << n << ":mode=" << modeName(m_lastMode) << ' ';
        }
        // The request stays set once made, so the flag limits it to one entry.
        if (overlay.shouldClose() && !m_closeSeen) {
            m_closeSeen = true;
            out << n << ":close ";
        }
    }

    int m_dispatches = 0;
    size_t m_lastScreens = 0;
    std::string m_lastFocus = "-";
    // Has to agree with the mode set before the Harness is built; otherwise the first dispatch
    // would log a mode change that it did not cause.
    InputMode m_lastMode = InputMode::Controller;
    bool m_closeSeen = false;
};

class DispatchTest : public ::testing::Test {
protected:
    // The coordinates in the tests depend on this size: x = 448 is the first column beside the
    // panel, and y = 648 lies in the back area at the bottom.
    void SetUp() override {
        orvo::cfg::FramebufferWidth = 448;
        orvo::cfg::FramebufferHeight = 720;
        Element::setInputMode(InputMode::Controller);
        // Directions are left out of the reported keys, so a press of Down logs the focus move it
        // causes and not also a click, input and screen entry for the key.
        g_reportedKeys = ~Directions;
    }
    // The mode and the key mask are global and outlive the test, so they are put back for whatever
    // runs next in this process.
    void TearDown() override {
        Element::setInputMode(InputMode::Controller);
        g_reportedKeys = ~0ULL;
    }
};

struct SequenceCase {
    const char* what;
    bool closeOnExit;
    int screens;
    std::vector<Input> inputs;
    // The whole log is compared, so an extra event fails a case just as a missing one does. A
    // touch entry gives the event, then the present, previous and starting positions; for the
    // first event of a touch the previous one is 0,0.
    const char* log;
};

// Repeat ticks count from the press. In the third case Down goes down in dispatch 3 and moves at
// once; tick 24 is dispatch 27, ticks 28 and 32 are 31 and 35. At 35 the focus is already on the
// last item, so it shakes, and the hold's later ticks up to 46 add nothing. The new press at 48
// may shake again.
TEST_F(DispatchTest, Sequences) {
    // Whether a touch is still a Hold is measured from its start: from 100,100 to 110,130 is 10² +
    // 30² = 1000, still a Hold, while 132,101 gives 32² + 1² = 1025 and turns it into a Scroll for
    // good. The short drag over the edge is 20² = 400, so it still counts as a touch and hides.
    const SequenceCase cases[] = {
        {"the first dispatch gives the initial focus and runs no element callback",
         true,
         1,
         {press(A)},
         "1:main.screen(A) 1:focus=main0"},
        {"A goes to the focused item, then up its parents, then to the screen",
         true,
         1,
         {idle(), press(A)},
         "1:focus=main0 2:main0.click(A) 2:main0.input(A) 2:main.screen(A)"},
        {"a direction moves at once, then at repeat tick 24 and every 4; one shake per hold at the end",
         true,
         1,
         {idle(2), press(Down), hold(Down, 43), idle(), press(Down), hold(Down, 30), idle(), press(Up)},
         "1:focus=main0 3:focus=main1 27:focus=main2 31:focus=main3 35:shake(main3,Down) "
         "48:shake(main3,Down) 80:focus=main2"},
        {"the stick's direction counts like the d-pad; held together they are one group",
         true,
         1,
         {idle(2), press(StickLDown), hold(Down | StickLDown, 24)},
         "1:focus=main0 3:focus=main1 27:focus=main2"},
        {"two directions held move nothing",
         true,
         1,
         {idle(2), press(Down | Right), hold(Down | Right, 40)},
         "1:focus=main0"},
        {"at the top, Up shakes once and does not move",
         true,
         1,
         {idle(2), press(Up), hold(Up, 40)},
         "1:focus=main0 3:shake(main0,Up)"},
        {"B with nothing focused is offered to the screen alone, then goes back (hide)",
         false,
         1,
         {press(B), idle()},
         "1:main.screen(B) 1:onHide 2:focus=main0"},
        {"B with nothing focused goes back (close-on-exit, last screen)",
         true,
         1,
         {press(B)},
         "1:main.screen(B) 1:main.~Gui 1:screens=0 1:close"},
        {"B with nothing focused pops an upper screen",
         true,
         2,
         {press(B), idle()},
         "1:second.screen(B) 1:second.~Gui 1:screens=1 2:focus=main0"},
        {"B with a focused element and nobody handling it goes back",
         false,
         1,
         {idle(), press(B)},
         "1:focus=main0 2:main0.click(B) 2:main0.input(B) 2:main.screen(B) 2:onHide"},
        {"B while exactly one direction is held does not go back",
         false,
         1,
         {idle(2), Input{B | Down, B | Down}},
         "1:focus=main0 3:main0.click(B) 3:main0.input(B) 3:main.screen(B) 3:focus=main1"},
        {"B while two directions are held goes back",
         false,
         1,
         {idle(2), Input{B, B | Down | Up}},
         "1:focus=main0 3:main0.click(B) 3:main0.input(B) 3:main.screen(B) 3:onHide"},
        {"a touch takes the focus; A then does nothing; a direction gives it back without moving",
         true,
         1,
         {idle(), finger(100, 100), idle(), press(A), press(Down), hold(Down, 23), hold(Down)},
         "1:focus=main0 2:touch(Touch 100,100 0,0 100,100) 2:focus=- 2:mode=Touch "
         "3:touch(Release 100,100 100,100 100,100) 3:mode=Controller 4:main.screen(A) 5:focus=main0 "
         "29:focus=main1"},
        {"one touch: Touch, Hold up to a squared distance of 1000, then Scroll even back at the start",
         true,
         1,
         {finger(100, 100, 2), finger(110, 130), finger(132, 101), finger(100, 100), idle(), idle()},
         "1:touch(Touch 100,100 0,0 100,100) 1:mode=Touch 2:touch(Hold 100,100 100,100 100,100) "
         "3:touch(Hold 110,130 100,100 100,100) 4:touch(Scroll 132,101 110,130 100,100) 4:mode=TouchScroll "
         "5:touch(Scroll 100,100 132,101 100,100) 6:touch(Release 100,100 100,100 100,100) 6:mode=Controller"},
        {"the next touch starts afresh",
         true,
         1,
         {finger(100, 100), finger(200, 100), idle(), finger(300, 300), finger(301, 300)},
         "1:touch(Touch 100,100 0,0 100,100) 1:mode=Touch 2:touch(Scroll 200,100 100,100 100,100) "
         "2:mode=TouchScroll 3:touch(Release 200,100 200,100 100,100) 3:mode=Controller "
         "4:touch(Touch 300,300 0,0 300,300) 4:mode=Touch 5:touch(Hold 301,300 300,300 300,300)"},
        {"a touch that comes down and lifts in the back area goes back",
         false,
         1,
         {finger(149, 648), idle()},
         "1:touch(Touch 149,648 0,0 149,648) 1:mode=Touch 2:touch(Release 149,648 149,648 149,648) "
         "2:main.screen(B) 2:onHide 2:mode=Controller"},
        {"a touch that only ends in the back area does not",
         false,
         1,
         {finger(100, 300), finger(100, 700), idle()},
         "1:touch(Touch 100,300 0,0 100,300) 1:mode=Touch 2:touch(Scroll 100,700 100,300 100,300) "
         "2:mode=TouchScroll 3:touch(Release 100,700 100,700 100,300) 3:mode=Controller"},
        {"a touch that only begins in the back area does not",
         false,
         1,
         {finger(100, 700), finger(100, 300), idle()},
         "1:touch(Touch 100,700 0,0 100,700) 1:mode=Touch 2:touch(Scroll 100,300 100,700 100,700) "
         "2:mode=TouchScroll 3:touch(Release 100,300 100,300 100,700) 3:mode=Controller"},
        {"the back area's edges x = 150 and y = 647 are outside it",
         false,
         1,
         {finger(150, 700), idle(), finger(100, 647), idle()},
         "1:touch(Touch 150,700 0,0 150,700) 1:mode=Touch 2:touch(Release 150,700 150,700 150,700) "
         "2:mode=Controller 3:touch(Touch 100,647 0,0 100,647) 3:mode=Touch "
         "4:touch(Release 100,647 100,647 100,647) 4:mode=Controller"},
        {"a tap beside the panel hides the overlay and forgets the touch",
         false,
         1,
         {finger(448, 300), idle()},
         "1:touch(Touch 448,300 0,0 448,300) 1:onHide 1:mode=Touch 2:touch(Release 0,0 0,0 0,0) "
         "2:mode=Controller"},
        {"a tap just inside the panel does not hide",
         false,
         1,
         {finger(447, 300), idle()},
         "1:touch(Touch 447,300 0,0 447,300) 1:mode=Touch 2:touch(Release 447,300 447,300 447,300) "
         "2:mode=Controller"},
        {"a drag that became a scroll does not hide beyond the edge",
         false,
         1,
         {finger(300, 300), finger(500, 300), finger(600, 310), idle()},
         "1:touch(Touch 300,300 0,0 300,300) 1:mode=Touch 2:touch(Scroll 500,300 300,300 300,300) "
         "2:mode=TouchScroll 3:touch(Scroll 600,310 500,300 300,300) "
         "4:touch(Release 600,310 600,310 300,300) 4:mode=Controller"},
        {"a short drag over the edge, still a touch, hides",
         false,
         1,
         {finger(440, 300), finger(460, 300)},
         "1:touch(Touch 440,300 0,0 440,300) 1:mode=Touch 2:touch(Hold 460,300 440,300 440,300) 2:onHide"},
    };

    for (const SequenceCase& c : cases) {
        // The mode is static, and some cases end with the finger still down, which would leave
        // Touch for the next case.
        Element::setInputMode(InputMode::Controller);
        Harness h(c.closeOnExit, c.screens);
        EXPECT_EQ(h.run(c.inputs), c.log) << c.what;
    }
}

// The listener returns false, which would normally pass A on to the item's input and to the
// screen. Neither entry may appear once the top screen has changed.
TEST_F(DispatchTest, AClickListenerThatPushesAScreenEndsTheDispatch) {
    Harness h(true, 1);
    TestGui* main = h.overlay.current();
    // The test for A is needed because the click chain also runs in dispatches without a new key;
    // without it the second idle dispatch would already push the screen.
    main->list->item(0)->setClickListener([&](u64 keys) {
        if (keys & A) h.push("second");
        return false;
    });
    // Down held too: neither screen may move its focus in this dispatch.
    EXPECT_EQ(h.run({idle(2), Input{A, A | Down}}), "1:focus=main0 3:main0.click(A) 3:second.createUI 3:screens=2");
    // The first screen is still alive below the new one, so its pointer may be used. Its focus
    // must not have followed the held Down to the second item.
    EXPECT_EQ(main->getFocusedElement(), main->list->item(0));
    EXPECT_EQ(h.run({idle()}), "4:focus=second0");
}

TEST_F(DispatchTest, AClickListenerThatPopsItsScreenEndsTheDispatch) {
    Harness h(true, 2);
    TestGui* second = h.overlay.current();
    second->list->item(0)->setClickListener([&](u64 keys) {
        if (keys & A) h.overlay.goBack();
        return false;  // unhandled: the walk must still stop, the screen is gone
    });
    // The finger comes down in the dispatch that pops the screen. No touch entry and no mode
    // change may follow, and the idle dispatch after it logs no Release, since that touch never
    // began.
    EXPECT_EQ(h.run({idle(), Input{A, A | Down, true, 100, 100}}),
              "1:focus=second0 2:second0.click(A) 2:second.~Gui 2:screens=1");
    EXPECT_EQ(h.run({idle()}), "3:focus=main0");
}

// B is down together with A and the handler returns false, so B alone would also go back. With
// closeOnExit a second step back would remove the main screen too and ask to close.
TEST_F(DispatchTest, AScreenInputHandlerThatPopsItsScreenEndsTheDispatch) {
    Harness h(true, 2);
    h.overlay.current()->onInput = [&](u64 keysDown, u64, const HidTouchState&, HidAnalogStickState,
                                       HidAnalogStickState) {
        if (keysDown & A) h.overlay.goBack();
        return false;
    };
    EXPECT_EQ(h.run({idle(), Input{A | B, A | B, true, 100, 100}}),
              "1:focus=second0 2:second0.click(A+B) 2:second0.input(A+B) 2:second.screen(A+B) 2:second.~Gui "
              "2:screens=1");
    EXPECT_EQ(h.overlay.screens(), 1u) << "B did not go back a second time";
}

// Here the dispatcher itself pops the screen, because nobody handled B. The screen below must not
// receive the finger of the same sample.
TEST_F(DispatchTest, GoingBackWithAFingerDownEndsTheDispatch) {
    Harness h(true, 2);
    EXPECT_EQ(h.run({idle(), Input{B, B, true, 100, 100}}),
              "1:focus=second0 2:second0.click(B) 2:second0.input(B) 2:second.screen(B) 2:second.~Gui 2:screens=1");
}

// The touch begins and ends at 100,700, so its release also qualifies as a back tap. If that were
// still acted on after the hook popped the screen, the main screen would be offered B and the
// overlay would hide, and both would show in the log.
TEST_F(DispatchTest, AReleaseThatPopsTheScreenIsNotAlsoABackTap) {
    Harness h(false, 2);
    h.overlay.current()->list->onTouchHook = [&](TouchEvent e) {
        if (e == TouchEvent::Release) h.overlay.goBack();
    };
    EXPECT_EQ(h.run({finger(100, 700), idle()}),
              "1:touch(Touch 100,700 0,0 100,700) 1:mode=Touch 2:touch(Release 100,700 100,700 100,700) "
              "2:second.~Gui 2:screens=1 2:mode=Controller");
    EXPECT_EQ(h.overlay.screens(), 1u);
}

TEST_F(DispatchTest, TheScreenTakingBKeepsItsScreen) {
    for (bool focused : {false, true}) {
        Harness h(true, 1);
        h.overlay.current()->onInput = [](u64 keysDown, u64, const HidTouchState&, HidAnalogStickState,
                                          HidAnalogStickState) { return (keysDown & B) != 0; };
        std::vector<Input> in;
        // The idle dispatch gives the focus, so B then goes through the item and its parents to
        // the screen. Without it B arrives in the first dispatch, where the screen alone is asked.
        // Both paths must respect the handler's answer.
        if (focused) in.push_back(idle());
        in.push_back(press(B));
        h.run(in);
        EXPECT_EQ(h.overlay.screens(), 1u) << focused;
        EXPECT_FALSE(h.overlay.shouldClose()) << focused;
    }
}

// Covers the two ways the screen is offered B on its own: a press while nothing has the focus, and
// a tap in the back area.
TEST_F(DispatchTest, BIsOfferedAloneWhenNothingIsFocused) {
    for (bool byTouch : {false, true}) {
        Harness h(true, 1);
        TestGui* main = h.overlay.current();
        std::vector<std::string> seen;
        main->onInput = [&](u64 keysDown, u64 keysHeld, const HidTouchState& touch, HidAnalogStickState left,
                            HidAnalogStickState right) {
            // Only calls with B are kept. The text holds the new keys, the held keys, the touch
            // position and the sum of the stick values, so a sample passed through unchanged would
            // end in 10 instead of 0.
            if (keysDown & B)
                seen.push_back(keyNames(keysDown) + "/" + std::to_string(keysHeld) + "/" + std::to_string(touch.x) +
                               "," + std::to_string(touch.y) + "/" +
                               std::to_string(left.x + left.y + right.x + right.y));
            return true;
        };
        if (byTouch) {
            h.run({finger(100, 700), idle()});
        } else {
            h.run({Input{B | A, B | A | Down, true, 300, 300}});
        }
        // One entry means that B was offered exactly once, with the A, the held Down and the
        // finger of the real sample all left out.
        EXPECT_EQ(seen, std::vector<std::string>{"B/0/0,0/0"}) << byTouch;
    }
}

TEST_F(DispatchTest, AHandledInputStopsTheChainAndNavigationButNotTheScreen) {
    Harness h(false, 1);
    TestItem* item = h.overlay.current()->list->item(0);
    item->inputResult = true;
    // The item's input handles both presses: B does not hide the overlay and Down does not move
    // the focus, yet the screen is still told of B.
    EXPECT_EQ(h.run({idle(2), press(B), press(Down)}),
              "1:focus=main0 3:main0.click(B) 3:main0.input(B) 3:main.screen(B)");

    item->inputResult = false;
    // Handling B in the click listener stops the chain one step earlier, so the item's input no
    // longer appears in the log.
    item->setClickListener([](u64 keys) { return (keys & B) != 0; });
    EXPECT_EQ(h.run({idle(), press(B)}), "6:main0.click(B) 6:main.screen(B)") << "B was handled: no hide";
}

TEST_F(DispatchTest, TheClickChainRunsInEveryDispatchWithAFocus) {
    Harness h(true, 1);
    TestItem* item = h.overlay.current()->list->item(0);
    h.run({idle(4)});
    // Four dispatches less the first, which only gives the focus; the chain runs in the other
    // three although no key is down.
    EXPECT_EQ(item->clicks, 3) << "not in the dispatch that gave the focus";
}

TEST_F(DispatchTest, WithoutScreensOrTreeLittleHappens) {
    {
        Harness h(true, 1);
        // Removes the only screen and asks to close. settle() then takes both as known, so the
        // empty log below speaks only for the three inputs.
        h.overlay.goBack();
        h.settle();
        EXPECT_EQ(h.run({press(B), finger(10, 10), idle()}), "");
    }
    {
        // Without a tree only B does something.
        Harness h(false, 1);
        h.push("bare", 0, true);
        h.settle();
        // The finger at x = 600 is beside the panel, where a tap would hide an overlay whose
        // screen has a tree. A does not even reach the screen, and B pops it.
        EXPECT_EQ(h.run({press(A), finger(600, 10), idle(), press(B)}), "4:bare.screen(B) 4:bare.~Gui 4:screens=1");
    }
}

TEST_F(DispatchTest, ShowingAgainKeepsTheFocusOrGivesTheInitialOne) {
    struct Case {
        const char* what;
        std::vector<Input> beforeHide;
        const char* afterShow;
    };
    // Both input lists take three dispatches, so the A after showing is number 4 in either log.
    const Case cases[] = {
        {"the focused element keeps the focus", {idle(2), press(Down)}, "4:main1.click(A) 4:main1.input(A) 4:main.screen(A)"},
        {"without a focus (after a touch) the first dispatch gives the initial one",
         {idle(), finger(100, 100), idle()},
         "4:main.screen(A) 4:focus=main0"},
    };
    for (const Case& c : cases) {
        Harness h(false, 1);
        h.run(c.beforeHide);
        h.overlay.hide();
        for (int i = 0; i < 5; i++) h.overlay.animationLoop();
        h.overlay.resetFlags();
        h.overlay.show();
        for (int i = 0; i < 5; i++) h.overlay.animationLoop();
        // Drops what hiding and showing reported and takes a kept focus as known, so the first
        // case logs no focus entry, while the second still reports the focus it is newly given.
        h.settle();
        EXPECT_EQ(h.run({press(A)}), c.afterShow) << c.what;
    }
}

// The touch begins in the back area on one screen and lifts on another. The dispatcher keeps its
// start, so the second screen gets a Release without ever having had the Touch, and the lift
// counts as a back tap that pops it.
TEST_F(DispatchTest, ATouchOutlivesAScreenChange) {
    Harness h(false, 1);
    h.run({finger(100, 700)});
    h.push("second");
    h.settle();
    EXPECT_EQ(h.run({idle()}),
              "2:touch(Release 100,700 100,700 100,700) 2:second.screen(B) 2:second.~Gui 2:screens=1 "
              "2:mode=Controller");
}

}  // namespace
