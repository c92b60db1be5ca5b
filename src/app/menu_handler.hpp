#pragma once

// The menu-event handler: the two debug actions behind the "snapshot" and
// "dev_tools" items, and the application menu that offers them.

#include "host/menu.hpp"

#include <iosfwd>

namespace tarnwick::app {

// Runs on the UI thread. Other identifiers do nothing.
void handle_menu_event(const host::MenuEvent& event, std::ostream& out);

// The host's default menu; development builds add a Debug submenu with the
// two debug items.
[[nodiscard]] host::Menu application_menu(bool development);

}  // namespace tarnwick::app
