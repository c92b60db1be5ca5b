#pragma once

// The one start-up path of the application, shared by every backend (GTK,
// headless, and any later one): the backend supplies its windows and its
// event loop, run_application fixes the order around them.

#include "core/error.hpp"
#include "host/app_builder.hpp"
#include "host/ipc_router.hpp"

#include <memory>
#include <string>

namespace tarnwick::host {

// What a backend supplies to run_application. Every method is called on the
// backend's UI thread, in the order run_application documents.
class Backend {
public:
    virtual ~Backend() = default;

    // The handle that the router, the facilities, the set-up step and the
    // exit hooks are given.
    [[nodiscard]] virtual AppHandle handle() = 0;
    // The router of every page message from now on; null drops it, after
    // which page messages are ignored.
    virtual void set_router(std::unique_ptr<IpcRouter> router) = 0;
    // Creates the configured window, with a menu bar when menu is set, and
    // starts loading its page. The window is not shown yet.
    [[nodiscard]] virtual Result<std::shared_ptr<Window>> create_window(const Menu* menu) = 0;
    // Shows the windows as their configuration says.
    virtual void show_windows() = 0;
    // Runs the event loop until the application ends; its exit status.
    [[nodiscard]] virtual int run_loop() = 0;
};

// Builds and runs the application on backend, on the calling (UI) thread:
//  1. routes page messages through a router of the AppSpec's dispatcher,
//     facilities and built-in services;
//  2. initialises the facilities in registration order; a facility that
//     hands over to another copy ends the run with status 0 here, before
//     any window, and the facilities after it are not initialised;
//  3. creates the configured window and tells every facility about it;
//  4. shows the windows;
//  5. runs the set-up step;
//  6. runs the AppSpec's after_setup hook, once the set-up step has succeeded;
//  7. runs the event loop;
//  8. runs every facility's exit hook, in registration order;
//  9. returns the loop's exit status.
// A facility, window or set-up error ends the run at once and is returned
// (no exit hooks run then). On every way out the router is dropped before
// the facilities go, so no page message reaches a facility that is gone.
[[nodiscard]] Result<int> run_application(AppSpec spec, Backend& backend);

}  // namespace tarnwick::host
