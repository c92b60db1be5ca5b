#pragma once

// The set-up step: runs once on the UI thread after the window exists and
// before the event loop. Titles the window, installs the Stream Deck
// plug-in, and starts the local HTTP server on a detached thread of its own.

#include "host/app_builder.hpp"
#include "server/settings.hpp"

#include <functional>

namespace tarnwick::app {

struct SetupParts {
    // Installs the Stream Deck plug-in; an error stops the start of the program.
    std::function<Status(const host::AppHandle&)> install_plugin;
    // The server thread's body; owns the settings and the handle clone.
    std::function<void(server::ServerSettings, host::AppHandle)> server_thread_body;
};

// "Tarnwick - v2.2.0": the product name, " - v" and the version.
[[nodiscard]] std::string main_window_title(const host::AppHandle& app);

// Errors: "Failed to get main window"; "Failed to initialize streamdeck: ...";
// a thread that cannot be created.
[[nodiscard]] host::SetupStep make_setup_step(server::ServerSettings settings, SetupParts parts);

}  // namespace tarnwick::app
