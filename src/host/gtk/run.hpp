#pragma once

// Builds and runs the application on WebKitGTK.

#include "host/app_builder.hpp"
#include "host/context.hpp"

namespace tarnwick::host::gtk {

// On the calling (main) thread: initialises GTK, then builds and runs the
// application in the order of run_application (host/startup.hpp); the event
// loop runs until the main window closes or the program is asked to quit.
// Returns the exit status (0 on an ordinary close, and for a copy that
// handed over to another), or the error of GTK, a facility, the window or
// the set-up step. No window outlives the call.
[[nodiscard]] Result<int> run(AppSpec spec, Context ctx);

}  // namespace tarnwick::host::gtk
