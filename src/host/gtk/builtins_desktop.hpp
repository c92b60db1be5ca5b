#pragma once

// The desktop operations of the built-in page services on GTK and X11:
// message and question boxes, global shortcuts grabbed on the X server's
// root window, links handed to the default handler through GIO, starting
// the program again, and the light or dark theme. UI thread only, as
// host/builtins/desktop.hpp says.

#include <memory>

#include "host/builtins/desktop.hpp"

namespace tarnwick::host::gtk {

// Safe to call before GTK is initialised: nothing touches GTK or the display
// until the first operation.
[[nodiscard]] std::shared_ptr<builtins::Desktop> make_builtins_desktop();

}  // namespace tarnwick::host::gtk
