/*
 * An ItemList description is turned into toolkit elements: the optional header and the items go
 * into a list, which becomes the frame's content.
 */
#include "item_list.hpp"

namespace testsupport {

orvo::elm::OverlayFrame* makeItemListFrame(const ItemList& list, std::function<void(const std::string&)> onClick) {
    auto* frame = new orvo::elm::OverlayFrame(list.title, list.subtitle);
    auto* elements = new orvo::elm::List();
    if (!list.header.empty()) elements->addItem(new orvo::elm::CategoryHeader(list.header));
    for (const std::string& name : list.items) {
        auto* item = new orvo::elm::ListItem(name, list.value);
        // The name and onClick are captured by copy, since the listener runs long after this call
        // has returned.
        item->setClickListener([name, onClick](u64 keys) {
            if ((keys & HidNpadButton_A) == 0) return false;
            onClick(name);
            return true;
        });
        elements->addItem(item);
    }
    frame->setContent(elements);
    return frame;
}

}  // namespace testsupport
