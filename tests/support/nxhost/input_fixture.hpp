#pragma once

#include <gtest/gtest.h>
#include <switch.h>

#include "nxhost/console.hpp"
#include "nxhost/input.hpp"

namespace testsupport {

/**
 * A console booted with its defaults and the input service open, as the
 * process start hook leaves it: what the front end sets on @c input() the
 * program's pad and touch-screen reads then sample.
 */
class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        nxhost::Console::boot({});
        smInitialize();
        ASSERT_EQ(hidInitialize(), 0u);
        smExit();
    }

    nxhost::InputDevice& input() { return nxhost::Console::get().input(); }
};

}  // namespace testsupport
