#pragma once

// The window's menu bar, built from the application menu.

#include "host/menu.hpp"

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <string_view>

namespace tarnwick::host::gtk {

// What choosing an item does; both run on the UI thread.
struct MenuActions {
    std::function<void(StandardItem)> standard;  // performed by the host, no menu event
    std::function<void(const std::string& id)> custom;
};

// A GtkMenuBar (floating reference, for the window's box to take).
[[nodiscard]] GtkWidget* build_menu_bar(const Menu& menu, const MenuActions& actions);

// "&Close" -> "_Close": "&" marks the access key, "&&" is a literal "&",
// and a literal "_" is doubled so GTK does not take it for a mnemonic.
[[nodiscard]] std::string to_mnemonic(std::string_view label);

}  // namespace tarnwick::host::gtk
