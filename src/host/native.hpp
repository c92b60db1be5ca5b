#pragma once

// The web-view backend of this build, chosen by CMake: WebKitGTK on Linux
// (host/gtk/native.cpp), Win32 and WebView2 on Windows
// (host/win32/native.cpp). The program is assembled the same way on both;
// only these three calls differ.

#include "core/error.hpp"
#include "host/app_builder.hpp"
#include "host/builtins/desktop.hpp"
#include "host/context.hpp"

#include <memory>

namespace tarnwick::host::native {

// First thing in main, before anything is written or started: what the
// process needs from its system (Linux: a closed pipe must not end it, and
// without a graphics device the web process paints on the processor, in
// one layer;
// Windows: a program without a console of its own writes its standard
// streams to the console it was started from, if any).
void prepare_process();

// The desktop side of the built-in page services. Touches no GUI until
// first used.
[[nodiscard]] std::shared_ptr<builtins::Desktop> make_builtins_desktop();

// Builds and runs the application on the calling (main) thread, in the
// order of host::run_application; the exit status, or the error that
// stopped the start.
[[nodiscard]] Result<int> run(AppSpec spec, Context ctx);

}  // namespace tarnwick::host::native
