#pragma once

#include <gtest/gtest.h>

#include <orvo.hpp>

#include <functional>
#include <string>
#include <vector>

#include "orvo_env.hpp"

namespace elmtest {

using orvo::Color;
using orvo::FocusDirection;
using orvo::InputMode;
using orvo::elm::Element;
using orvo::elm::TouchEvent;

/** A child of fixed height that counts what the list does to it. */
class Probe : public Element {
public:
    explicit Probe(s32 height, bool focusable = true, int* deletions = nullptr)
        : m_fixedHeight(height), m_focusable(focusable), m_deletions(deletions) {}
    ~Probe() override {
        if (m_deletions != nullptr) ++*m_deletions;
    }

    Element* requestFocus(Element* oldFocus, FocusDirection) override {
        if (echo) return oldFocus;
        return m_focusable ? this : nullptr;
    }

    bool onTouch(TouchEvent event, s32 currX, s32 currY, s32, s32, s32, s32) override {
        touches.push_back({event, currX, currY});
        return touchResult;
    }

    void layout(u16, u16, u16, u16) override {
        layouts++;
        setBoundaries(getX(), getY(), getWidth(), m_fixedHeight);
    }

    void draw(orvo::gfx::Renderer* renderer) override {
        draws++;
        if (onDraw) onDraw(renderer);
    }

    struct Touch {
        TouchEvent event;
        s32 x, y;
    };

    bool echo = false;  ///< answer a focus request with the old focus, as a container with nothing to give
    int layouts = 0;
    int draws = 0;
    bool touchResult = false;
    std::vector<Touch> touches;
    std::function<void(orvo::gfx::Renderer*)> onDraw;

private:
    s32 m_fixedHeight;
    bool m_focusable;
    int* m_deletions;
};

/**
 * Resets the toolkit's process-wide state around each test: input mode and
 * fade opacity. Draws happen inside a frame of the booted console.
 */
class ElmTest : public ::testing::Test {
protected:
    void SetUp() override {
        renderer = &testsupport::renderer();
        Element::setInputMode(InputMode::Controller);
        orvo::gfx::Renderer::setOpacity(1.0F);
    }
    void TearDown() override {
        Element::setInputMode(InputMode::Controller);
        orvo::gfx::Renderer::setOpacity(1.0F);
    }

    /** One frame in which @p element draws itself over a transparent framebuffer. */
    void drawFrame(Element& element, Color background = Color(0x0000)) {
        testsupport::FrameScope frame;
        testsupport::fillFrame(background);
        element.draw(renderer);
    }

    /** As drawFrame, and @p inspect runs before the frame is presented. */
    void drawFrame(Element& element, const std::function<void()>& inspect, Color background = Color(0x0000)) {
        testsupport::FrameScope frame;
        testsupport::fillFrame(background);
        element.draw(renderer);
        inspect();
    }

    orvo::gfx::Renderer* renderer = nullptr;
};

inline bool sameColor(Color a, Color b) { return a.rgba == b.rgba; }

inline std::string describe(Color c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
           std::to_string(c.a) + ")";
}

}  // namespace elmtest
