// List: a scrolling vertical stack of elements, with focus moves, touch scrolling and deferred changes.
#pragma once

#include <switch.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "orvo/elm/element.hpp"
#include "orvo/gfx/pixels.hpp"

namespace orvo::elm {

/**
 * A vertical stack of children in a fixed viewport, with a scroll bar when
 * they do not fit. Children are added and removed only at the start of the
 * next draw, so handlers may change the list while the tree is being walked.
 */
class List : public Element {
public:
    List() { m_isList = true; }

    /** Deletes the children, and the elements still waiting to become children. */
    ~List() override {
        for (Element* item : m_items) delete item;
        for (auto& [index, element] : m_itemsToAdd) delete element;
    }

    /**
     * Queues @p element for insertion before the child at @p index (appended
     * when @p index is negative or past the end); the list owns it from now.
     * A non-zero @p height is the element's height until its own layout
     * decides otherwise.
     */
    void addItem(Element* element, u16 height = 0, ssize_t index = -1) {
        if (element == nullptr) return;
        if (height != 0) element->setBoundaries(getX(), getY(), getWidth(), height);
        element->setParent(this);
        element->invalidate();
        m_itemsToAdd.emplace_back(index, element);
    }

    /** Deletes every child at the next draw. */
    void clear() { m_clearList = true; }

    virtual void removeItem(Element* element) {
        if (element != nullptr) m_itemsToRemove.push_back(element);
    }

    virtual void removeIndex(size_t index) {
        if (index < m_items.size()) removeItem(m_items[index]);
    }

    virtual Element* getItemAtIndex(u32 index) { return index < m_items.size() ? m_items[index] : nullptr; }

    /** Position of @p element among the children, or -1; queued elements are not children yet. */
    virtual s32 getIndexInList(Element* element) {
        const auto it = std::find(m_items.begin(), m_items.end(), element);
        return it == m_items.end() ? -1 : s32(it - m_items.begin());
    }

    virtual void setFocusedIndex(u32 index) {
        if (index < m_items.size()) {
            m_focusedIndex = u16(index);
            updateScrollOffset();
        }
    }

    /** Aims the focused child's top at a third of the viewport, while buttons drive the interface. */
    virtual void updateScrollOffset() {
        if (getInputMode() != InputMode::Controller) return;

        if (m_listHeight <= getHeight()) {
            m_offset = 0;
            m_nextOffset = 0;
            return;
        }

        float top = 0;
        const size_t focused = std::min<size_t>(m_focusedIndex, m_items.size());
        for (size_t i = 0; i < focused; i++) top += float(m_items[i]->getHeight());

        const float target = top - float(getHeight() / 3);
        const s32 maxOffset = m_listHeight - getHeight() + 50;
        if (target < 0) {
            m_nextOffset = 0;
        } else if (target > float(maxOffset)) {
            m_nextOffset = float(maxOffset);
        } else {
            m_nextOffset = target;
        }
    }

    Element* requestFocus(Element* oldFocus, FocusDirection direction) override {
        if (m_clearList || !m_itemsToAdd.empty()) return nullptr;

        const size_t count = m_items.size();
        const auto take = [this](size_t index, Element* newFocus) {
            m_focusedIndex = u16(index);
            updateScrollOffset();
            return newFocus;
        };

        switch (direction) {
            case FocusDirection::None: {
                // Without a previous focus, start at the first child that reaches into the viewport.
                size_t start = 0;
                if (oldFocus == nullptr && count > 0) {
                    s32 accumulated = 0;
                    while (float(accumulated) < m_offset && start < count - 1) {
                        start++;
                        accumulated += m_items[start]->getHeight();
                    }
                }
                for (size_t i = start; i < count; i++) {
                    Element* newFocus = m_items[i]->requestFocus(oldFocus, FocusDirection::None);
                    if (newFocus != nullptr) return take(i, newFocus);
                }
                return oldFocus;
            }
            case FocusDirection::Down:
                for (size_t i = size_t(m_focusedIndex) + 1; i < count; i++) {
                    Element* newFocus = m_items[i]->requestFocus(oldFocus, FocusDirection::Down);
                    if (newFocus != nullptr && newFocus != oldFocus) return take(i, newFocus);
                }
                return oldFocus;
            case FocusDirection::Up:
                for (size_t i = std::min<size_t>(m_focusedIndex, count); i-- > 0;) {
                    Element* newFocus = m_items[i]->requestFocus(oldFocus, FocusDirection::Up);
                    if (newFocus != nullptr && newFocus != oldFocus) return take(i, newFocus);
                }
                return oldFocus;
            default:
                return oldFocus;
        }
    }

    bool onTouch(TouchEvent event, s32 currX, s32 currY, s32 prevX, s32 prevY, s32 initialX,
                 s32 initialY) override {
        if (!inBounds(currX, currY)) return false;

        // Every child hears the event, also after one has taken it.
        bool handled = false;
        for (Element* item : m_items) handled |= item->onTouch(event, currX, currY, prevX, prevY, initialX, initialY);
        if (handled) return true;

        if (event != TouchEvent::Release && getInputMode() == InputMode::TouchScroll) {
            if (prevX != 0 && prevY != 0) m_nextOffset += float(prevY - currY);
            const float maxOffset = float(m_listHeight - getHeight() + 50);
            if (m_nextOffset < 0) m_nextOffset = 0;
            if (m_nextOffset > maxOffset) m_nextOffset = maxOffset;
            return true;
        }
        return false;
    }

    /** Stacks the children from the list's top, moved up by the scroll offset; the arguments are unused. */
    void layout([[maybe_unused]] u16 parentX, [[maybe_unused]] u16 parentY, [[maybe_unused]] u16 parentWidth,
                [[maybe_unused]] u16 parentHeight) override {
        s32 cursor = s32(float(getY()) - m_offset);

        // The heights from before this layout: a child that changes its own is counted next time.
        m_listHeight = 0;
        for (const Element* item : m_items) m_listHeight += item->getHeight();

        for (Element* item : m_items) {
            item->setBoundaries(getX(), cursor, getWidth(), item->getHeight());
            item->invalidate();
            cursor += item->getHeight();
        }
    }

    void draw(gfx::Renderer* renderer) override {
        applyPendingChanges();

        /* The children that reach into the viewport, clipped to it. */
        const s32 bottom = getBottomBound();
        renderer->enableScissoring(getX(), getY() - 5, getWidth(), getHeight() + 4);
        for (Element* item : m_items) {
            if (item->getBottomBound() > getY() && item->getTopBound() < bottom) item->frame(renderer);
        }
        renderer->disableScissoring();

        if (m_listHeight <= getHeight()) return;

        /* Scroll bar: a rectangle of barLength - 50 rows from `top` between caps of radius 2 centred on `top`
           and `end`, barLength the viewport's share of the content but at least 51 (a row between the caps).
           The offset's share of the overflow moves it over height - ceil(barLength) rows; the last 50 pixels
           of offset carry it on into the 48 rows left below, so the caps' centres stay on the list's rows,
           as the clamps keep them for an offset out of range (a list that shrank) and a list shorter than the bar. */
        const s32 height = getHeight();
        const float offset = std::clamp(m_offset, 0.0F, float(m_listHeight - height + 50));
        const float barLength = std::max(float(height * height) / float(m_listHeight), ShortestBarLength);
        const float barOffset = std::max(
            0.0F,
            float((double(offset) / double(m_listHeight - height)) * double(float(height) - std::ceil(barLength))));
        s32 top = s32(float(getY()) + barOffset);
        s32 end = s32(float(getY()) + barOffset + barLength - 50);
        if (end >= getBottomBound()) {
            top -= end - (getBottomBound() - 1);
            end = getBottomBound() - 1;
        }
        top = std::max(top, getY());
        const Color handle = gfx::Renderer::a(style::color::ColorHandle);
        renderer->drawRect(getRightBound() + 10, top, 5, s32(barLength - 50), handle);
        renderer->drawCircle(getRightBound() + 12, top, 2, true, handle);
        renderer->drawCircle(getRightBound() + 12, end, 2, true, handle);

        /* Buttons glide towards the target, a drag follows it at once; re-lay out on whole pixels only. */
        const float previous = m_offset;
        switch (getInputMode()) {
            case InputMode::Controller: m_offset = std::fma(m_nextOffset - m_offset, 0.1F, m_offset); break;
            case InputMode::TouchScroll: m_offset = (m_nextOffset - m_offset) + m_offset; break;
            case InputMode::Touch: break;
        }
        if (wholePixels(previous) != wholePixels(m_offset)) invalidate();
    }

    /* Scrolling state, for inspection. */
    u16 getFocusedIndex() const { return m_focusedIndex; }
    float getOffset() const { return m_offset; }
    float getNextOffset() const { return m_nextOffset; }
    s32 getListHeight() const { return m_listHeight; }
    size_t getItemCount() const { return m_items.size(); }

protected:
    std::vector<Element*> m_items;
    u16 m_focusedIndex = 0;
    float m_offset = 0;
    float m_nextOffset = 0;
    s32 m_listHeight = 0;
    bool m_clearList = false;
    std::vector<Element*> m_itemsToRemove;
    std::vector<std::pair<ssize_t, Element*>> m_itemsToAdd;

private:
    /** The shortest scroll bar: one row of rectangle between its caps. */
    static constexpr float ShortestBarLength = 51;

    /** The offset truncated towards zero, as the unsigned whole-pixel count the layout follows. */
    static u32 wholePixels(float offset) { return u32(s64(offset)); }

    /** Clear first, then the additions, then the removals, each in request order. */
    void applyPendingChanges() {
        if (m_clearList) {
            for (Element* item : m_items) delete item;
            m_items.clear();
            m_offset = 0;
            m_focusedIndex = 0;
            invalidate();
            m_clearList = false;
        }

        if (!m_itemsToAdd.empty()) {
            // A scroll target set on the way zeroes a scrolled list's offset, which later layouts
            // follow: only then does every addition need a layout of its own.
            const bool stepwise = m_offset != 0 && getInputMode() == InputMode::Controller;
            const size_t last = m_itemsToAdd.size() - 1;
            for (size_t i = 0; i <= last; i++) {
                auto [index, element] = m_itemsToAdd[i];
                element->invalidate();
                if (index >= 0 && size_t(index) < m_items.size()) {
                    m_items.insert(m_items.begin() + index, element);
                } else {
                    m_items.push_back(element);
                }
                // The layout before the last addition settles the heights that the last one sums,
                // as they would stand after one layout per addition.
                if (stepwise || i + 1 >= last) {
                    invalidate();
                    if (stepwise || i == last) updateScrollOffset();
                }
            }
            m_itemsToAdd.clear();
        }

        if (!m_itemsToRemove.empty()) {
            for (Element* element : m_itemsToRemove) {
                const auto it = std::find(m_items.begin(), m_items.end(), element);
                if (it == m_items.end()) continue;  // not a child: not ours to delete

                const size_t position = size_t(it - m_items.begin());
                m_items.erase(it);
                // The first child's removal keeps the index at 0.
                if (position <= m_focusedIndex && m_focusedIndex > 0) m_focusedIndex--;
                invalidate();
                updateScrollOffset();
                delete element;
            }
            m_itemsToRemove.clear();
        }
    }
};

}  // namespace orvo::elm
