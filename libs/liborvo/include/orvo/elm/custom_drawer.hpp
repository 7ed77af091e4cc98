// CustomDrawer: an element its user draws with a callable.
#pragma once

#include <switch.h>

#include <functional>
#include <utility>

#include "orvo/elm/element.hpp"
#include "orvo/gfx/pixels.hpp"

namespace orvo::elm {

/** An element drawn by a callable of its user, clipped to the element's rectangle. */
class CustomDrawer : public Element {
public:
    using RenderFunc = std::function<void(gfx::Renderer* renderer, s32 x, s32 y, s32 w, s32 h)>;

    explicit CustomDrawer(RenderFunc renderFunc) : m_renderFunc(std::move(renderFunc)) {}
    ~CustomDrawer() override = default;

    /** The rectangle stays what the parent set. */
    void layout([[maybe_unused]] u16 parentX, [[maybe_unused]] u16 parentY, [[maybe_unused]] u16 parentWidth,
                [[maybe_unused]] u16 parentHeight) override {}

    void draw(gfx::Renderer* renderer) override {
        renderer->enableScissoring(getX(), getY(), getWidth(), getHeight());
        m_renderFunc(renderer, getX(), getY(), getWidth(), getHeight());
        renderer->disableScissoring();
    }

protected:
    RenderFunc m_renderFunc;
};

}  // namespace orvo::elm
