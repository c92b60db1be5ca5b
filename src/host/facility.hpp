#pragma once

// A facility registered on the application (window state, start at login,
// single instance). The host initialises every facility before it creates
// the windows, tells each about every new window, routes "name/command" page
// calls to the facility called name, and tells each when the program exits.
// All methods run on the UI thread.

#include "core/error.hpp"
#include "host/app_handle.hpp"
#include "host/invoke.hpp"

#include <memory>
#include <string_view>

namespace tarnwick::host {

enum class FacilityStart {
    proceed,   // go on building the application
    exit_now,  // this process has handed over to another copy: end with status 0
};

class Facility {
public:
    virtual ~Facility() = default;
    [[nodiscard]] virtual std::string_view name() const = 0;
    [[nodiscard]] virtual Result<FacilityStart> initialize(const AppHandle& app) = 0;
    virtual void window_created(const std::shared_ptr<Window>&) {}
    // A page call of "name/command"; the invocation's command is the part
    // after the separator.
    virtual void invoke(Invocation invocation) {
        invocation.responder.reject("command " + std::move(invocation.command) + " not found");
    }
    virtual void on_exit(const AppHandle&) {}
};

}  // namespace tarnwick::host
