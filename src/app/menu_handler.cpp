/*
 * Offers the debug menu items and carries out their clicks. The two identifiers set in
 * application_menu are the ones handle_menu_event compares, so they must change together.
 */
#include "app/menu_handler.hpp"

#include "host/window.hpp"

#include <ostream>

namespace tarnwick::app {

void handle_menu_event(const host::MenuEvent& event, std::ostream& out) {
    if (event.id == "snapshot") {
        out << "Snapshot clicked\n" << std::flush;
        // A failure to emit leaves nothing to do: the page simply gets no snapshot.
        if (event.window) (void)event.window->emit_from("debug:snapshot", nullptr);
    } else if (event.id == "dev_tools") {
        out << "Dev tools clicked\n" << std::flush;
        // The click is logged even when the event carries no window to act on.
        if (!event.window) return;
        auto open = event.window->is_devtools_open();
        // A failed query counts as closed, so the tools are then opened.
        if (open && *open)
            (void)event.window->close_devtools();
        else
            (void)event.window->open_devtools();
    }
}

host::Menu application_menu(bool development) {
    auto menu = host::Menu::os_default();
    if (development) {
        menu.submenus.push_back(host::Submenu{
            "Debug",
            {host::CustomItem{"snapshot", "&Snapshot", "Ctrl+Shift+S"},
             host::CustomItem{"dev_tools", "&Developer Tools", ""}},
        });
    }
    return menu;
}

}  // namespace tarnwick::app
