#pragma once

#include <orvo.hpp>

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

/** A screen of the toolkit's own elements: a frame holding a list of items, as overlays under test show it. */
struct ItemList {
    std::string title;
    std::string subtitle;
    std::string header;  ///< a category header above the items; none when empty
    std::vector<std::string> items;
    std::string value;  ///< every item's value
};

/**
 * The frame of @p list, for a screen's createUI. A on an item calls
 * @p onClick with the item's name and takes the click; other buttons go on
 * as on any item.
 */
orvo::elm::OverlayFrame* makeItemListFrame(const ItemList& list, std::function<void(const std::string&)> onClick);

}  // namespace testsupport
