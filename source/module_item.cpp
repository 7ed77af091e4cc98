#include "module_item.hpp"

namespace {

/* The band below the text's and the status's baselines (y + 45), clear of their descenders and of
   the next row's highlight (its top 4 pixels lie in this row). */
constexpr s32 NoteBaseline = 62;
constexpr float NoteFontSize = 15;
/* The description colour at two thirds of its opacity. */
constexpr orvo::Color NoteColor = {0xA, 0xA, 0xA, 0xA};

}  // namespace

void ModuleItem::draw(orvo::gfx::Renderer* renderer) {
    using orvo::gfx::Renderer;

    ListItem::draw(renderer);
    if (m_note.empty()) return;

    if (m_noteWidth < 0) {
        m_noteWidth = s32(renderer->measureString(m_note.c_str(), false, NoteFontSize, 0, nullptr).first);
    }
    // Right-aligned with the status, which ends 25 pixels before the row's edge.
    renderer->drawString(m_note.c_str(), false, getX() + getWidth() - 25 - m_noteWidth, getY() + NoteBaseline,
                         NoteFontSize, Renderer::a(NoteColor));
}
