// The element base's drawing of a focused element: the click animation, the pulsing highlight
// and its shake, pixel by pixel.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <orvo.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "elm_fixtures.hpp"

namespace {

using namespace elmtest;
using namespace std::chrono_literals;

constexpr s32 X = 100, Y = 200, W = 200, H = 50;

/** A focused probe whose shake can be set to have started some time ago. */
class Shaker : public Probe {
public:
    Shaker() : Probe(H) {
        setBoundaries(X, Y, W, H);
        setFocused(true);
    }
    void shakeStartedAgo(FocusDirection direction, std::chrono::nanoseconds ago) {
        shakeHighlight(direction);
        m_highlightShakingStartTime -= ago;
    }
};

/** The highlight's colours have green 8 or more; the focus background and the frame's background none. */
bool isHighlight(Color c) { return c.a == 0xF && c.g >= 8; }

/** Where the highlight's top bar starts in the element's middle column, and its left bar in its middle row. */
struct Place {
    s32 dx, dy;
};
Place highlightPlace() {
    Place p{999, 999};
    for (s32 y = Y - 40; y < Y + H + 40 && p.dy == 999; y++)
        if (isHighlight(testsupport::pixelAt(X + W / 2, y))) p.dy = y - (Y - 4);
    for (s32 x = X - 40; x < X + W + 40 && p.dx == 999; x++)
        if (isHighlight(testsupport::pixelAt(x, Y + H / 2))) p.dx = x - (X - 4);
    return p;
}

class ElementDrawing : public ElmTest {
protected:
    /** One frame in which @p element is drawn as a container draws its children; @p inspect runs before the present. */
    void frame(Element& element, const std::function<void()>& inspect) {
        testsupport::FrameScope scope;
        testsupport::fillFrame(Color(0x0000));
        element.frame(renderer);
        inspect();
    }
};

TEST_F(ElementDrawing, TheClickAnimationCountsDownOneStepADrawnFrame) {
    // Saturation 6 × progress / 22, truncated, for progress 22 down to 1; then the plain background.
    const std::vector<u8> saturation = {6, 5, 5, 5, 4, 4, 4, 4, 3, 3, 3, 3, 2, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0};
    Shaker e;
    e.triggerClickAnimation();
    EXPECT_EQ(e.getClickAnimationProgress(), 22);
    for (size_t i = 0; i < saturation.size(); i++) {
        frame(e, [&] {
            const u16 expected = u16(0xF000 | saturation[i] << 8 | saturation[i] << 4);
            EXPECT_EQ(testsupport::pixelAt(X, Y).rgba, expected) << "frame " << i;
            EXPECT_EQ(testsupport::pixelAt(X + W - 1, Y + H - 1).rgba, expected) << "frame " << i;
            EXPECT_EQ(testsupport::pixelAt(X + W + 5, Y).rgba, 0x0000) << "only the element's rectangle";
        });
        EXPECT_EQ(e.getClickAnimationProgress(), i < 22 ? 21 - i : 0) << "after frame " << i;
    }
}

TEST_F(ElementDrawing, LosingTheFocusCancelsTheClickAnimation) {
    Shaker e;
    e.triggerClickAnimation();
    for (int i = 0; i < 3; i++) frame(e, [] {});
    ASSERT_EQ(e.getClickAnimationProgress(), 19);

    e.setFocused(false);
    EXPECT_EQ(e.getClickAnimationProgress(), 0);
    e.setFocused(true);
    frame(e, [&] { EXPECT_EQ(testsupport::pixelAt(X, Y).rgba, 0xF000) << "no animation when the focus is back"; });
}

TEST(ShakeCurve, AmplitudeTimesTheExponentialOfTheDampedSine) {
    struct Case {
        std::chrono::nanoseconds t;
        int amplitude5, amplitude7, amplitude9;
    };
    const Case cases[] = {
        {0ns, 5, 7, 9},              // the full amplitude at the start
        {5ms, 4, 6, 7},              // 4.05, 5.67, 7.29
        {10ms, 3, 4, 6},             // 3.17, 4.44, 5.71: rounded to the nearest
        {19'999'999ns, 9, 13, 16},   // whole milliseconds: as at 19 ms
        {20ms, 11, 15, 19},          // the sine negative: beyond the amplitude
        {40ms, 1, 1, 1},
        {90ms, 147, 205, 264},       // the sine in the exponent, not a factor of its own
    };
    for (const Case& c : cases) {
        EXPECT_EQ(orvo::elm::shakeAnimation(c.t, 5.0F), c.amplitude5) << c.t.count() << " ns";
        EXPECT_EQ(orvo::elm::shakeAnimation(c.t, 7.0F), c.amplitude7) << c.t.count() << " ns";
        EXPECT_EQ(orvo::elm::shakeAnimation(c.t, 9.0F), c.amplitude9) << c.t.count() << " ns";
    }
}

TEST_F(ElementDrawing, TheShakeMovesTheHighlightByAtMostItsAmplitudeForUnder100Ms) {
    struct Case {
        FocusDirection direction;
        std::chrono::nanoseconds ago;
        int sx, sy;  // the sign of the move, or 0 for none
    };
    const Case cases[] = {
        {FocusDirection::Up, 0ns, 0, -1},     // the full amplitude, 5 to 9
        {FocusDirection::Down, 0ns, 0, 1},
        {FocusDirection::Left, 0ns, -1, 0},
        {FocusDirection::Right, 0ns, 1, 0},
        {FocusDirection::Down, 20ms, 0, 1},   // twice the amplitude, clamped to it
        {FocusDirection::Left, 60ms, -1, 0},
        {FocusDirection::None, 0ns, 0, 0},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(int(c.direction)) + " after " + std::to_string(c.ago.count()) + " ns";
        // The amplitude is drawn afresh for every frame: several frames see several.
        for (int i = 0; i < 20; i++) {
            Shaker e;
            e.shakeStartedAgo(c.direction, c.ago);
            frame(e, [&] {
                const Place p = highlightPlace();
                const int moved = c.sx != 0 ? p.dx * c.sx : p.dy * c.sy;
                if (c.sx == 0 && c.sy == 0) {
                    EXPECT_EQ(p.dx, 0) << what;
                    EXPECT_EQ(p.dy, 0) << what;
                } else {
                    EXPECT_GE(moved, 5) << what;
                    EXPECT_LE(moved, 9) << what;
                    EXPECT_EQ(c.sx != 0 ? p.dy : p.dx, 0) << what << ": only along the direction";
                }
            });
            EXPECT_TRUE(e.isHighlightShaking()) << what;
        }
    }
}

TEST_F(ElementDrawing, TheShakeEndsAt100Ms) {
    Shaker e;
    e.shakeStartedAgo(FocusDirection::Up, 99'999'999ns);
    frame(e, [] {});
    EXPECT_TRUE(e.isHighlightShaking()) << "at 99.999999 ms it still shakes";

    e.shakeStartedAgo(FocusDirection::Up, 100ms);
    frame(e, [] {
        const Place p = highlightPlace();
        EXPECT_EQ(p.dx, 0);
        EXPECT_EQ(p.dy, 0);
    });
    EXPECT_FALSE(e.isHighlightShaking()) << "at 100 ms it ends, without a move";

    // The bars, 4 pixels around the rectangle, corners in the top and bottom ones.
    frame(e, [] {
        for (const auto& [x, y, highlighted] : std::vector<std::tuple<s32, s32, bool>>{
                 {X - 4, Y - 4, true}, {X + W + 3, Y - 4, true}, {X - 4, Y + H + 3, true}, {X + W + 3, Y + H + 3, true},
                 {X - 5, Y, false}, {X + W + 4, Y, false}, {X, Y - 5, false}, {X, Y + H + 4, false},
                 {X - 1, Y + H / 2, true}, {X + W, Y + H / 2, true}, {X, Y, false}})
            EXPECT_EQ(isHighlight(testsupport::pixelAt(x, y)), highlighted) << x << "," << y;
    });
}

/*
 * The highlight's pulse: one phase shared by every element, 0.1 further at each highlight drawn,
 * from 0 when the program starts; so in a child, whose phase is fresh.
 */
TEST(ElementPulse, OnePhaseForEveryElementStepsByATenth) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Step {
        int call;
        u8 r, g, b;
    };
    // progress = (sin(phase) + 1) / 2 at the phase before the call; r, g, b from (8, 15, 15) towards (2, 8, 12).
    const Step steps[] = {
        {0, 5, 11, 13},    // phase 0: progress 0.5
        {1, 4, 11, 13},    // 0.1
        {2, 4, 10, 13},    // 0.2
        {5, 3, 9, 12},     // 0.5
        {10, 2, 8, 12},    // 1.0: progress 0.92
        {20, 2, 8, 12},    // 2.0
        {31, 4, 11, 13},   // 3.1
        {40, 7, 14, 14},   // 4.0: progress 0.12
        {100, 6, 13, 14},  // 10.0
    };
    auto child = [&] {
        orvo::gfx::Renderer* renderer = &testsupport::renderer();
        orvo::gfx::Renderer::setOpacity(1.0F);
        // Two elements take turns: the phase goes on from one to the other.
        Shaker first, second;
        second.setBoundaries(X, Y + 300, W, H);
        std::string failures;
        size_t next = 0;
        for (int call = 0; call <= 100; call++) {
            Shaker& e = call % 2 == 0 ? first : second;
            testsupport::FrameScope scope;
            testsupport::fillFrame(Color(0x0000));
            e.frame(renderer);
            if (next < std::size(steps) && steps[next].call == call) {
                const Step& s = steps[next++];
                const Color expected = {s.r, s.g, s.b, 0xF};
                const Color got = testsupport::pixelAt(e.getX() + 10, e.getY() - 2);
                if (got.rgba != expected.rgba)
                    failures += "call " + std::to_string(call) + ": " + describe(got) + " instead of " +
                                describe(expected) + "\n";
            }
        }
        std::fputs(failures.c_str(), stderr);
        std::fflush(stderr);
        std::_Exit(failures.empty() ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
