#pragma once

// Builds and runs the application on WebKitGTK.

#include "host/app_builder.hpp"
#include "host/context.hpp"

namespace tarnwick::host::gtk {

// On the calling (main) thread: initialises GTK and the facilities (a
// facility that hands over to another copy ends the run with 0 before any
// window exists), creates the configured window and loads its page, tells
// the facilities about it, runs the set-up step, then runs the event loop
// until the main window closes or the program is asked to quit. Then each
// facility's on_exit runs and the exit status is returned (0 on an ordinary
// close). A facility, window or set-up failure is returned as the error.
[[nodiscard]] Result<int> run(AppSpec spec, Context ctx);

}  // namespace tarnwick::host::gtk
