#pragma once

// The application menu: submenus of the host's standard items and of items
// with identifiers of our own. Standard items are handled by the host and
// produce no menu events; custom items produce a MenuEvent with their id.

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace tarnwick::host {

class Window;

enum class StandardItem { close_window, quit, cut, copy, paste, minimize, separator };

struct CustomItem {
    std::string id;
    std::string label;        // "&" marks the access key
    std::string accelerator;  // shown beside the label, e.g. "Ctrl+Shift+S"; may be empty
};

struct Submenu;
using MenuEntry = std::variant<StandardItem, CustomItem, Submenu>;

struct Submenu {
    std::string title;
    std::vector<MenuEntry> entries;
};

struct Menu {
    std::vector<Submenu> submenus;

    // The host's default menu bar: File (Close, Quit), Edit (Cut, Copy,
    // Paste), Window (Minimize, Close).
    [[nodiscard]] static Menu os_default();
};

// The label a standard item shows, with "&" before its access key and a tab
// before its shortcut ("&Close\tAlt+F4").
[[nodiscard]] std::string standard_item_label(StandardItem item);

struct MenuEvent {
    std::string id;
    std::shared_ptr<Window> window;  // the window whose menu bar was used
};

}  // namespace tarnwick::host
