// Frames at chosen moments, compared with their goldens exactly; every frame of the run the same
// whichever way the renderer draws.
#include <gtest/gtest.h>

#include "golden.hpp"
#include "scenario_harness.hpp"

namespace {

using scenario::ScenarioRun;
using scenario::scriptPath;

/** The alpha of a pixel of the frame's background, away from any text. */
u8 backgroundAlpha(const nxhost::Image& image) { return image.at(10, 600)[3]; }

TEST(GoldenScenario, SkipComboOpensAtFullOpacityOnlyTheFirstTime) {
    ScenarioRun run;
    auto r = run.runEveryRedraw(scriptPath("skip_combo.txt"), {"--skipCombo"});
    ASSERT_EQ(r.status, 0) << r.err;

    const nxhost::Image first = run.image("skip_first.png");
    const nxhost::Image open = run.image("skip_open.png");
    const nxhost::Image fading = run.image("reopen_fading.png");
    const nxhost::Image reopened = run.image("reopen_open.png");

    // The first drawn frame is as opaque as the open overlay; the second opening fades in.
    EXPECT_EQ(backgroundAlpha(first), backgroundAlpha(open));
    EXPECT_LT(backgroundAlpha(fading), backgroundAlpha(reopened));
    EXPECT_GT(backgroundAlpha(fading), 0);
    EXPECT_EQ(backgroundAlpha(reopened), backgroundAlpha(open));

    EXPECT_TRUE(testsupport::matchesGolden("scenario", "skip_first", first));
    EXPECT_TRUE(testsupport::matchesGolden("scenario", "reopen_fading", fading));
    EXPECT_TRUE(testsupport::matchesGolden("scenario", "skip_first_screen", run.image("skip_first.screen.png")));
}

}  // namespace
