#pragma once

#include <orvo.hpp>

#include <string>

/**
 * A module's row: a list item that can also show a note, faint, under its
 * status: why the last command on the module failed.
 */
class ModuleItem : public orvo::elm::ListItem {
public:
    using ListItem::ListItem;

    /** An empty note shows nothing. */
    void setNote(std::string note) {
        m_note = std::move(note);
        m_noteWidth = -1;
    }
    const std::string& getNote() const { return m_note; }

    void draw(orvo::gfx::Renderer* renderer) override;

private:
    std::string m_note;
    s32 m_noteWidth = -1;  ///< measured at the first draw
};
