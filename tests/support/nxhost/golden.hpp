#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "nxhost/screenshot.hpp"

namespace testsupport {

/** The golden picture @p name of the suite @p suite: tests/golden/<suite>/<name>.png. */
std::filesystem::path goldenFile(const std::string& suite, const std::string& name);

/**
 * Compares @p actual with the suite's golden @p name, exactly. On a
 * difference the actual picture is written beside the golden as
 * <name>.actual.png. With VELKOR_UPDATE_GOLDENS=1 in the environment the
 * golden is written instead.
 */
::testing::AssertionResult matchesGolden(const std::string& suite, const std::string& name,
                                         const nxhost::Image& actual);

/** A PNG file as a picture; one that cannot be read fails the test and gives an empty picture. */
nxhost::Image readImage(const std::filesystem::path& file);

/** The framebuffer last presented on the display, 448 x 720. */
nxhost::Image presentedFramebuffer();

/** The composited screen, 1920 x 1080, over the neutral background. */
nxhost::Image presentedScreen();

inline void expectFramebufferMatchesGolden(const std::string& suite, const std::string& name) {
    EXPECT_TRUE(matchesGolden(suite, name, presentedFramebuffer()));
}

inline void expectScreenMatchesGolden(const std::string& suite, const std::string& name) {
    EXPECT_TRUE(matchesGolden(suite, name, presentedScreen()));
}

}  // namespace testsupport
