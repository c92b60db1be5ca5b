/*
 * Supplies the default menu bar as plain data and, separately, the text of each standard item,
 * because a menu entry holds only the enumerator.
 */
#include "host/menu.hpp"

namespace tarnwick::host {

Menu Menu::os_default() {
    using enum StandardItem;
    return Menu{{
        Submenu{"File", {close_window, quit}},
        Submenu{"Edit", {cut, copy, paste}},
        Submenu{"Window", {minimize, close_window}},
    }};
}

std::string standard_item_label(StandardItem item) {
    switch (item) {
        case StandardItem::close_window: return "&Close\tAlt+F4";
        case StandardItem::quit: return "&Quit";
        case StandardItem::cut: return "&Cut\tCtrl+X";
        case StandardItem::copy: return "&Copy\tCtrl+C";
        case StandardItem::paste: return "&Paste\tCtrl+V";
        case StandardItem::minimize: return "&Minimize";
        case StandardItem::separator: return "";
    }
    // Reached only by a value outside the enumeration; without a default case, compilers can warn
    // when a new item lacks a label.
    return "";
}

}  // namespace tarnwick::host
