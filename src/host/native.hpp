#pragma once

// The web-view backend of this build, chosen by CMake: WebKitGTK on Linux
// (host/gtk/native.cpp), Win32 and WebView2 on Windows
// (host/win32/native.cpp). The program is assembled the same way on both;
// only these calls differ.

#include "core/error.hpp"
#include "host/app_builder.hpp"
#include "host/builtins/desktop.hpp"
#include "host/context.hpp"

#include <memory>
#include <string>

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

// A start that stops with text is told in a native message box too, when
// no terminal shows the standard error stream: a program started from the
// desktop's menu or at login would otherwise just not appear. Linux: the
// standard error stream is no terminal (a launcher's log, a file, nothing)
// and a display can be opened; Windows: the process has no standard error
// stream (started without a console, nothing redirected). Returns once the
// user has closed the box; UI thread (main thread) only.
void tell_start_failure(const std::string& title, const std::string& text);

// Builds and runs the application on the calling (main) thread, in the
// order of host::run_application; the exit status, or the error that
// stopped the start.
[[nodiscard]] Result<int> run(AppSpec spec, Context ctx);

}  // namespace tarnwick::host::native
