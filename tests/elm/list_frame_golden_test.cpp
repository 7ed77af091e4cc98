#include <gtest/gtest.h>

#include <orvo.hpp>

#include <cstdlib>

#include "golden.hpp"
#include "orvo_env.hpp"

namespace {

using namespace orvo;
using elm::CategoryHeader;
using elm::CustomDrawer;
using elm::ListItem;

/** The main screen's kind of tree, drawn for two frames: the first applies the additions, the second is the picture. */
void drawSceneAndCompare() {
    gfx::Renderer& renderer = testsupport::renderer();

    elm::OverlayFrame frame("Velkor", "Element toolkit");
    auto* list = new elm::List();
    list->addItem(new CategoryHeader("Dynamic  |  \xEE\x83\xA0  Toggle  |  \xEE\x83\xA3  Auto start", true));
    list->addItem(new ListItem("sys-clk", "On | \xEE\x82\x8B"));
    auto* truncated = new ListItem("A background module whose name does not fit", "Off");
    list->addItem(truncated);
    auto* faint = new ListItem("ldn_mitm", "");
    faint->setValue("Off", true);
    list->addItem(faint);
    list->addItem(new CustomDrawer([](gfx::Renderer* r, s32 x, s32 y, s32, s32) {
                      r->drawString("\xEE\x85\x90  These modules need a reboot.", false, x + 5, y + 20, 15,
                                    gfx::Renderer::a(style::color::ColorDescription));
                  }),
                  30);
    list->addItem(new CategoryHeader("Static", true));
    for (const char* name : {"emuiibo", "MissionControl", "nx-ovlloader", "sys-con", "sys-ftpd", "tesla-menu"}) {
        list->addItem(new ListItem(name, "Off"));
    }
    frame.setContent(list);

    {
        testsupport::FrameScope scope;
        frame.draw(&renderer);
    }

    // Focus on the truncated item, as the screen would: one step down from the first item.
    elm::Element* focus = frame.requestFocus(nullptr, FocusDirection::None);
    focus = frame.requestFocus(focus, FocusDirection::Down);
    ASSERT_EQ(focus, truncated);
    focus->setFocused(true);

    {
        testsupport::FrameScope scope;
        frame.draw(&renderer);
    }
    testsupport::expectFramebufferMatchesGolden("elm", "list_frame");
}

// The focus highlight pulses with a phase shared by every element of the process, so the picture is
// drawn in a fresh process of its own, where the pulse starts at zero.
TEST(ElmGolden, ListInsideAnOverlayFrame) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            drawSceneAndCompare();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
