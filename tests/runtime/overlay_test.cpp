// The overlay and its screens: fades, show/hide/close, the screen stack and the focus operations.
#include <gtest/gtest.h>

#include <memory>
#include <orvo.hpp>
#include <string>
#include <vector>

#include "runtime_fixtures.hpp"

namespace {

using namespace rttest;
using orvo::Gui;
using orvo::gfx::Renderer;

// Resets the opacity before and after each test, because Renderer keeps it as static state that
// would otherwise carry over from one test to the next.
class OverlayTest : public ::testing::Test {
protected:
    void SetUp() override { Renderer::setOpacity(1.0F); }
    void TearDown() override { Renderer::setOpacity(1.0F); }

    /** Runs @p n fade steps and returns the opacity after each. */
    std::vector<float> steps(int n) {
        std::vector<float> out;
        for (int i = 0; i < n; i++) {
            // The opacity is read after the step, so the first entry is the effect of step one;
            // the value that show() or hide() itself left behind is not in the list.
            overlay.animationLoop();
            out.push_back(Renderer::getOpacity());
        }
        return out;
    }

    /** Whether a fade plays after each of @p n steps. */
    std::vector<bool> fadeFlags(int n) {
        std::vector<bool> out;
        for (int i = 0; i < n; i++) {
            overlay.animationLoop();
            // Sampled after the step, so the entry at index 4 tells whether step five itself ended
            // the fade.
            out.push_back(overlay.fadeAnimationPlaying());
        }
        return out;
    }

    // Must stay declared before the overlay: members are destroyed in reverse order, and
    // ~TestOverlay and the screens still write to the recorder.
    Recorder rec;
    TestOverlay overlay{rec};
};

// The float vectors compare exactly, with no tolerance, so the fade has to produce the same values
// as the literals. Five steps of 0.2 make a full fade; the sixth shows that the opacity then stays
// at 1.0.
TEST_F(OverlayTest, FadeInThenFadeOutFrameByFrame) {
    overlay.show();
    EXPECT_TRUE(overlay.fadeAnimationPlaying());
    EXPECT_EQ(steps(6), (std::vector<float>{0.2F, 0.4F, 0.6F, 0.8F, 1.0F, 1.0F}));
    EXPECT_FALSE(overlay.fadeAnimationPlaying());
    EXPECT_EQ(overlay.animationCounter(), 5);

    overlay.hide();
    EXPECT_TRUE(overlay.fadeAnimationPlaying());
    std::vector<float> out;
    for (int i = 0; i < 5; i++) {
        // Checked before the step, so shouldHide() has to stay false through four steps and turn
        // true only with the fifth, when the opacity reaches 0.0.
        EXPECT_FALSE(overlay.shouldHide()) << "before step " << i + 1;
        overlay.animationLoop();
        out.push_back(Renderer::getOpacity());
    }
    EXPECT_EQ(out, (std::vector<float>{0.8F, 0.6F, 0.4F, 0.2F, 0.0F}));
    EXPECT_TRUE(overlay.shouldHide());
    EXPECT_FALSE(overlay.fadeAnimationPlaying());

    overlay.resetFlags();
    EXPECT_FALSE(overlay.shouldHide());
    EXPECT_FALSE(overlay.shouldClose());
}

TEST_F(OverlayTest, FadePlaysUntilTheFifthStep) {
    overlay.show();
    EXPECT_EQ(fadeFlags(5), (std::vector<bool>{true, true, true, true, false}));
    overlay.hide();
    EXPECT_EQ(fadeFlags(5), (std::vector<bool>{true, true, true, true, false}));
}

TEST_F(OverlayTest, SkipFlagGivesFullOpacityOnceOnly) {
    // Set before show(), so the first step jumps straight to 1.0 instead of 0.2. The full fades of
    // the later hide() and show() prove that one opening used the flag up.
    overlay.disableNextAnimation();
    overlay.show();
    EXPECT_EQ(steps(1), std::vector<float>{1.0F});
    // The fade-in flag left from construction runs out in this first step.
    EXPECT_EQ(overlay.animationCounter(), 6);
    EXPECT_FALSE(overlay.fadeAnimationPlaying());

    overlay.hide();
    EXPECT_EQ(steps(5), (std::vector<float>{0.8F, 0.6F, 0.4F, 0.2F, 0.0F}));
    overlay.resetFlags();

    overlay.show();
    EXPECT_EQ(steps(5), (std::vector<float>{0.2F, 0.4F, 0.6F, 0.8F, 1.0F}));
}

TEST_F(OverlayTest, HideCallsOnHideWhenTheFadeStarts) {
    overlay.show();
    steps(5);
    // Drops the onShow line, so that the recorder holds only what hide() causes.
    rec.clear();
    overlay.hide();
    EXPECT_EQ(rec.lines(), std::vector<std::string>{"onHide"});
    // onHide has already come from hide() itself, before any step; running the fade to its end
    // must not report it a second time.
    steps(5);
    EXPECT_EQ(rec.lines(), std::vector<std::string>{"onHide"});
}

TEST_F(OverlayTest, HideWithTheSkipFlagSetHidesAtOnce) {
    overlay.show();
    steps(5);
    overlay.disableNextAnimation();
    rec.clear();

    // With the skip flag set, hide() does the whole job within the call: shouldHide() is true with
    // no step run, and later steps hold the opacity at 0.0.
    overlay.hide();
    EXPECT_EQ(rec.lines(), std::vector<std::string>{"onHide"});
    EXPECT_TRUE(overlay.shouldHide()) << "the open phase must end";
    EXPECT_FALSE(overlay.fadeAnimationPlaying());
    EXPECT_EQ(steps(2), (std::vector<float>{0.0F, 0.0F}));

    // The flag was consumed: the next opening fades in.
    overlay.resetFlags();
    overlay.show();
    EXPECT_EQ(steps(5), (std::vector<float>{0.2F, 0.4F, 0.6F, 0.8F, 1.0F}));
    EXPECT_FALSE(overlay.shouldHide());
}

TEST_F(OverlayTest, HideWithTheSkipFlagDuringAFadeInEndsIt) {
    overlay.show();
    steps(2);
    overlay.disableNextAnimation();
    // Two steps have brought the opacity to 0.4. The rest of the fade-in must be dropped too, or
    // the next step would go on to 0.6 although the overlay has already asked to hide.
    overlay.hide();
    EXPECT_TRUE(overlay.shouldHide());
    EXPECT_EQ(steps(3), (std::vector<float>{0.0F, 0.0F, 0.0F}));
    EXPECT_FALSE(overlay.fadeAnimationPlaying());
}

TEST_F(OverlayTest, AHideAfterTheFadeOutEndedDoesNotEndTheNextOpening) {
    overlay.show();
    steps(5);
    overlay.hide();
    steps(5);
    ASSERT_TRUE(overlay.shouldHide());
    // The home button in the moment between the last fade frame and the end of the open phase.
    overlay.hide();
    // This must be enough to undo the second hide(). If that call left a fade-out pending, the
    // opacity would not climb to 1.0 and stay there for the sixth step, or shouldHide() would turn
    // true in the new opening.
    overlay.resetFlags();

    overlay.show();
    EXPECT_EQ(steps(6), (std::vector<float>{0.2F, 0.4F, 0.6F, 0.8F, 1.0F, 1.0F}));
    EXPECT_FALSE(overlay.shouldHide());
}

// The fade-out does not continue from the 0.4 that two steps reached: its first step jumps to 1.0,
// and the fall to 0.0 takes five more. That makes six steps, against five for a hide() after a
// complete fade-in.
TEST_F(OverlayTest, HideDuringTheFadeInFadesOutFromFullOpacity) {
    overlay.show();
    steps(2);
    overlay.hide();
    EXPECT_EQ(steps(6), (std::vector<float>{1.0F, 0.8F, 0.6F, 0.4F, 0.2F, 0.0F}));
    EXPECT_TRUE(overlay.shouldHide());
}

TEST_F(OverlayTest, ShowCallsOnShowAndRestoresTheInitialFocus) {
    overlay.changeTo(std::make_unique<TestGui>(rec, "main"));
    // Sets the mark by hand so that the last check can see show() clear it; changeTo() leaves it
    // unset, so the check would otherwise pass without show() doing anything.
    overlay.getCurrentGui()->markInitialFocusSet();
    rec.clear();
    overlay.show();
    EXPECT_EQ(rec.lines(), std::vector<std::string>{"onShow"});
    EXPECT_FALSE(overlay.getCurrentGui()->initialFocusSet());
}

TEST_F(OverlayTest, ChangeToBuildsTheTreeAndStopsTheOldClickAnimation) {
    auto& first = overlay.changeTo(std::make_unique<TestGui>(rec, "main"));
    EXPECT_EQ(rec.lines(), std::vector<std::string>{"main.createUI"});
    // Points at the screen itself, not at the slot that holds it. It stays valid after the second
    // changeTo(), which keeps the first screen on the stack.
    Gui* main = first.get();
    ASSERT_NE(main->getTopElement(), nullptr);
    EXPECT_EQ(main->getFocusedElement(), nullptr);
    EXPECT_FALSE(main->initialFocusSet());

    // changeTo() gives no element the focus, so the test asks for it; the list answers None with
    // its first focusable row.
    main->requestFocus(main->getTopElement(), FocusDirection::None);
    Element* focused = main->getFocusedElement();
    ASSERT_NE(focused, nullptr);
    focused->triggerClickAnimation();

    auto& second = overlay.changeTo(std::make_unique<TestGui>(rec, "second"));
    EXPECT_EQ(&second, &overlay.getCurrentGui());
    EXPECT_NE(second->getTopElement(), nullptr);
    EXPECT_EQ(focused->getClickAnimationProgress(), 0);
    EXPECT_TRUE(focused->isFocused()) << "the old screen keeps its focus";
    EXPECT_EQ(overlay.screens(), 2u);
}

TEST_F(OverlayTest, GoBackFromTheLastScreenHidesWithoutCloseOnExit) {
    overlay.setCloseOnExit(false);
    overlay.changeTo(std::make_unique<TestGui>(rec, "main"));
    overlay.show();
    steps(5);
    rec.clear();

    // With one screen left and closeOnExit off, this acts like hide(): the screen stays on the
    // stack and a fade-out starts.
    overlay.goBack();
    EXPECT_EQ(rec.lines(), std::vector<std::string>{"onHide"});
    EXPECT_EQ(overlay.screens(), 1u);
    EXPECT_FALSE(overlay.shouldClose());
    EXPECT_TRUE(overlay.fadeAnimationPlaying());
}

TEST_F(OverlayTest, GoBackFromTheLastScreenClosesWithCloseOnExit) {
    overlay.setCloseOnExit(true);
    overlay.changeTo(std::make_unique<TestGui>(rec, "main"));
    rec.clear();

    // The last screen is destroyed within the call, and no onHide is reported because the overlay
    // closes instead of hiding.
    overlay.goBack();
    EXPECT_EQ(rec.lines(), std::vector<std::string>{"main.~Gui"});
    EXPECT_EQ(overlay.screens(), 0u);
    EXPECT_TRUE(overlay.shouldClose());
    // The fade-in flag from construction can still be set here, so a playing fade alone proves
    // nothing; only together with a counter of 5 does it count as a fade-out.
    EXPECT_FALSE(overlay.fadeAnimationPlaying() && overlay.animationCounter() == 5) << "no fade-out";
}

TEST_F(OverlayTest, GoBackPopsUpperScreensEitherWay) {
    for (bool closeOnExit : {false, true}) {
        // Each pass has a recorder and an overlay of its own, so the stack and flags of the first
        // case cannot reach the second.
        Recorder r;
        TestOverlay o(r);
        o.setCloseOnExit(closeOnExit);
        o.changeTo(std::make_unique<TestGui>(r, "main"));
        o.changeTo(std::make_unique<TestGui>(r, "second"));
        r.clear();

        o.goBack();
        EXPECT_EQ(r.lines(), std::vector<std::string>{"second.~Gui"}) << closeOnExit;
        EXPECT_EQ(o.screens(), 1u);
        EXPECT_EQ(o.current()->name(), "main");
        EXPECT_FALSE(o.shouldClose());
    }
}

TEST_F(OverlayTest, DestructorDestroysScreensOldestFirst) {
    auto o = std::make_unique<TestOverlay>(rec);
    o->changeTo(std::make_unique<TestGui>(rec, "main"));
    o->changeTo(std::make_unique<TestGui>(rec, "second"));
    rec.clear();
    o.reset();
    // The overlay's line comes first because a derived destructor's body runs before the base
    // class is torn down. The screens then go in the order they were added, unlike goBack(), which
    // takes the newest.
    EXPECT_EQ(rec.lines(), (std::vector<std::string>{"~Overlay", "main.~Gui", "second.~Gui"}));
}

TEST_F(OverlayTest, CloseSetsTheFlagUntilReset) {
    overlay.close();
    EXPECT_TRUE(overlay.shouldClose());
    EXPECT_FALSE(overlay.shouldHide());
    overlay.resetFlags();
    EXPECT_FALSE(overlay.shouldClose());
}

/* The screen's focus operations. */

TEST(GuiFocus, RequestFocusMovesTheFocusFlagAndShakesWhenItStays) {
    Recorder rec;
    TestOverlay overlay(rec);
    auto& gui = overlay.changeTo(std::make_unique<TestGui>(rec, "s", 2));
    // The cast holds because this test put a TestGui there, and list is set because changeTo() has
    // already run createUI().
    TestList* list = static_cast<TestGui*>(gui.get())->list;
    FocusDirection dir{};

    gui->requestFocus(list, FocusDirection::None);
    EXPECT_EQ(gui->getFocusedElement(), list->item(0));
    EXPECT_TRUE(list->item(0)->isFocused());
    EXPECT_FALSE(list->item(0)->takeShake(&dir)) << "nothing had the focus";

    gui->requestFocus(list, FocusDirection::Down);
    EXPECT_EQ(gui->getFocusedElement(), list->item(1));
    EXPECT_FALSE(list->item(0)->isFocused());
    EXPECT_TRUE(list->item(1)->isFocused());
    EXPECT_FALSE(list->item(1)->takeShake(&dir));

    // At the end: the focus stays, is set again, and shakes in the move's direction.
    list->item(1)->triggerClickAnimation();
    // With two rows and row 1 focused, the list's search starts at index 2, finds nothing and
    // returns the old focus. Getting the same element back is what counts as a stay.
    gui->requestFocus(list, FocusDirection::Down);
    EXPECT_EQ(gui->getFocusedElement(), list->item(1));
    EXPECT_TRUE(list->item(1)->isFocused());
    EXPECT_EQ(list->item(1)->getClickAnimationProgress(), 0) << "setFocused(false) then (true)";
    ASSERT_TRUE(list->item(1)->takeShake(&dir));
    EXPECT_EQ(dir, FocusDirection::Down);

    // The takeShake() above cleared the earlier shake, so a true afterwards could come only from
    // this call.
    gui->requestFocus(list, FocusDirection::Down, false);
    EXPECT_FALSE(list->item(1)->takeShake(&dir)) << "no shake asked";

    // No element to ask: nothing moves, but a stay still shakes.
    gui->requestFocus(nullptr, FocusDirection::Up);
    EXPECT_EQ(gui->getFocusedElement(), list->item(1));
    ASSERT_TRUE(list->item(1)->takeShake(&dir));
    EXPECT_EQ(dir, FocusDirection::Up);
}

TEST(GuiFocus, RemoveFocus) {
    Recorder rec;
    TestOverlay overlay(rec);
    auto& gui = overlay.changeTo(std::make_unique<TestGui>(rec, "s", 2));
    TestList* list = static_cast<TestGui*>(gui.get())->list;
    gui->requestFocus(list, FocusDirection::None);

    gui->removeFocus(list->item(1));
    EXPECT_EQ(gui->getFocusedElement(), list->item(0)) << "another element's removal leaves the focus";

    gui->removeFocus(list->item(0));
    EXPECT_EQ(gui->getFocusedElement(), nullptr);
    EXPECT_FALSE(list->item(0)->isFocused());

    gui->requestFocus(list, FocusDirection::None);
    gui->removeFocus();
    EXPECT_EQ(gui->getFocusedElement(), nullptr);
    EXPECT_FALSE(list->item(0)->isFocused());
    // Covers the call with nothing focused, which must leave the focus null.
    gui->removeFocus();
    EXPECT_EQ(gui->getFocusedElement(), nullptr);
}

TEST(GuiFocus, DestructorDeletesTheTree) {
    Recorder rec;
    bool destroyed = false;
    {
        // The inner scope destroys the overlay before the check; the flag lives outside it because
        // the row's destructor writes to it through the callback.
        TestOverlay overlay(rec);
        auto& gui = overlay.changeTo(std::make_unique<TestGui>(rec, "s", 1));
        static_cast<TestGui*>(gui.get())->list->item(0)->onDestroy = [&] { destroyed = true; };
    }
    EXPECT_TRUE(destroyed);
}

}  // namespace
