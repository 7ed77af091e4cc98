// OverlayFrame: a screen's top element, the panel with title, footer, legend and one content element.
#pragma once

#include <switch.h>

#include <string>

#include "orvo/elm/element.hpp"
#include "orvo/gfx/display.hpp"
#include "orvo/gfx/pixels.hpp"
#include "orvo/gfx/text.hpp"

namespace orvo::elm {

/**
 * The top element of a screen: the whole panel, with title, footer and
 * button legend at fixed places, and one content element between them.
 */
class OverlayFrame : public Element {
public:
    /** The Back and OK button glyphs with their labels. */
    static constexpr const char* Legend = "\xEE\x83\xA1  Back     \xEE\x83\xA0  OK";
    static_assert(std::char_traits<char>::length(Legend) == 21);

    OverlayFrame(const std::string& title, const std::string& subtitle) : m_title(title), m_subtitle(subtitle) {}
    ~OverlayFrame() override { delete m_contentElement; }

    /** Takes ownership of @p content, deleting the previous content, and lays out both. */
    void setContent(Element* content) {
        // Handing in the current content again must not delete it.
        if (content != m_contentElement) {
            delete m_contentElement;
            m_contentElement = content;
        }
        if (m_contentElement != nullptr) m_contentElement->setParent(this);
        invalidate();
    }

    Element* getContent() const { return m_contentElement; }

    Element* requestFocus(Element* oldFocus, FocusDirection direction) override {
        return m_contentElement != nullptr ? m_contentElement->requestFocus(oldFocus, direction) : nullptr;
    }

    /** Only touches on the content area are passed on. */
    bool onTouch(TouchEvent event, s32 currX, s32 currY, s32 prevX, s32 prevY, s32 initialX,
                 s32 initialY) override {
        if (m_contentElement == nullptr || !m_contentElement->inBounds(currX, currY)) return false;
        return m_contentElement->onTouch(event, currX, currY, prevX, prevY, initialX, initialY);
    }

    void layout(u16 parentX, u16 parentY, u16 parentWidth, u16 parentHeight) override {
        setBoundaries(parentX, parentY, parentWidth, parentHeight);
        if (m_contentElement != nullptr) {
            m_contentElement->setBoundaries(parentX + 35, parentY + 125, parentWidth - 85, parentHeight - 198);
            m_contentElement->invalidate();
        }
    }

    /** Everything but the content at fixed framebuffer positions; the background also erases the last frame. */
    void draw(gfx::Renderer* renderer) override {
        using gfx::Renderer;
        namespace color = style::color;
        const s32 width = cfg::FramebufferWidth, height = cfg::FramebufferHeight;

        renderer->fillScreen(Renderer::a(color::ColorFrameBackground));
        renderer->drawRect(width - 1, 0, 1, height, Renderer::a(Color(0xF222)));

        renderer->drawString(m_title.c_str(), false, 20, 50, 30, Renderer::a(color::ColorText));
        renderer->drawString(m_subtitle.c_str(), false, 20, 70, 15, Renderer::a(color::ColorDescription));

        renderer->drawRect(15, height - 73, width - 30, 1, Renderer::a(color::ColorText));
        renderer->drawString(Legend, false, 30, 693, 23, Renderer::a(color::ColorText));

        if (m_contentElement != nullptr) m_contentElement->frame(renderer);
    }

protected:
    Element* m_contentElement = nullptr;
    std::string m_title;
    std::string m_subtitle;
};

}  // namespace orvo::elm
