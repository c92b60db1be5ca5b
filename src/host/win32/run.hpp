#pragma once

// Builds and runs the application on Win32 and WebView2.

#include "host/app_builder.hpp"
#include "host/context.hpp"

namespace tarnwick::host::win32 {

// On the calling (main) thread: makes it a COM single-threaded apartment,
// then builds and runs the application in the order of run_application
// (host/startup.hpp); the message loop runs until the main window closes or
// the program is asked to quit. Returns the exit status (0 on an ordinary
// close, and for a copy that handed over to another), or the error of COM,
// a facility, the window or the set-up step. No window outlives the call.
// A missing WebView2 runtime is no error: the window says what to install.
[[nodiscard]] Result<int> run(AppSpec spec, Context ctx);

}  // namespace tarnwick::host::win32
