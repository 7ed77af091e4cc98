#pragma once

#include <string>
#include <string_view>

namespace velkorhost {

/**
 * @p text safe to print on a terminal: control characters and bytes that
 * are not UTF-8 written as \xNN, so a name cannot move the cursor or
 * recolour the screen.
 */
std::string printableText(std::string_view text);

/** The columns @p text takes: its code points (printableText's output is one column each). */
size_t textColumns(std::string_view text);

/** @p text as a cell of the listing's tables: filled to @p columns, then the two spaces between cells. */
std::string tableCell(const std::string& text, size_t columns);

}  // namespace velkorhost
