// CategoryHeader: a section title in a list, never focused.
#pragma once

#include <switch.h>

#include <string>

#include "orvo/elm/element.hpp"
#include "orvo/elm/list.hpp"
#include "orvo/gfx/pixels.hpp"
#include "orvo/gfx/text.hpp"

namespace orvo::elm {

/** A section title that never takes the focus; the first one of a list is half as tall. */
class CategoryHeader : public Element {
public:
    explicit CategoryHeader(const std::string& title, bool hasSeparator = false)
        : m_text(title), m_hasSeparator(hasSeparator) {}
    ~CategoryHeader() override = default;

    Element* requestFocus([[maybe_unused]] Element* oldFocus, [[maybe_unused]] FocusDirection direction) override {
        return nullptr;
    }

    bool onClick([[maybe_unused]] u64 keys) override { return false; }

    void layout([[maybe_unused]] u16 parentX, [[maybe_unused]] u16 parentY, [[maybe_unused]] u16 parentWidth,
                [[maybe_unused]] u16 parentHeight) override {
        Element* parent = getParent();
        const bool first =
            parent != nullptr && parent->isList() && static_cast<List*>(parent)->getIndexInList(this) == 0;
        const u32 height = first ? style::ListItemDefaultHeight / 2 : style::ListItemDefaultHeight;
        setBoundaries(getX(), getY(), getWidth(), s32(height));
    }

    /** Anchored to the bottom edge, so a short first header looks like a tall one without the space above. */
    void draw(gfx::Renderer* renderer) override {
        using gfx::Renderer;
        const s32 bottom = getBottomBound();
        renderer->drawRect(getX() - 2, bottom - 30, 5, 23, Renderer::a(style::color::ColorHeaderBar));
        renderer->drawString(m_text.c_str(), false, getX() + 13, bottom - 12, 15, Renderer::a(style::color::ColorText));
        if (m_hasSeparator) renderer->drawRect(getX(), bottom, getWidth(), 1, Renderer::a(style::color::ColorFrame));
    }

    const std::string& getText() const { return m_text; }

protected:
    std::string m_text;
    bool m_hasSeparator;
};

}  // namespace orvo::elm
