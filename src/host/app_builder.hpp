#pragma once

// What the shell assembles before the host is started: menu, set-up step,
// facilities, menu-event handlers and the page-command dispatcher. A backend
// (GTK, headless) builds and runs the application from an AppSpec and a
// Context, through run_application (host/startup.hpp).

#include "host/app_handle.hpp"
#include "host/facility.hpp"
#include "host/invoke.hpp"
#include "host/menu.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick::host {

// Runs once on the UI thread after the windows exist and before the event
// loop. An error stops the start of the program.
using SetupStep = std::function<Status(const AppHandle&)>;
// Runs once on the UI thread right after the set-up step has succeeded and
// before the event loop: where work starts that must wait for a working
// application (the automatic update check).
using AfterSetup = std::function<void(const AppHandle&)>;
using MenuHandler = std::function<void(const MenuEvent&)>;

// The built-in page services (window.tarnwick.builtin(group, operation,
// args)). Calls reach it only after the access check; runs on the UI thread.
class BuiltinServices {
public:
    virtual ~BuiltinServices() = default;
    virtual void call(const AppHandle& app, std::string_view group, std::string_view operation, json::object args,
                      const std::shared_ptr<Window>& window, Responder responder) = 0;
};

struct AppSpec {
    std::optional<Menu> menu;
    SetupStep setup;
    AfterSetup after_setup;  // null: nothing runs there
    std::vector<std::unique_ptr<Facility>> facilities;
    std::vector<MenuHandler> menu_handlers;
    CommandDispatcher dispatcher;               // null: every command is "not found"
    std::shared_ptr<BuiltinServices> builtins;  // null: every built-in call is refused
};

class AppBuilder {
public:
    AppBuilder& menu(Menu menu) {
        m_spec.menu = std::move(menu);
        return *this;
    }
    AppBuilder& setup(SetupStep step) {
        m_spec.setup = std::move(step);
        return *this;
    }
    AppBuilder& after_setup(AfterSetup hook) {
        m_spec.after_setup = std::move(hook);
        return *this;
    }
    AppBuilder& facility(std::unique_ptr<Facility> facility) {
        m_spec.facilities.push_back(std::move(facility));
        return *this;
    }
    AppBuilder& on_menu_event(MenuHandler handler) {
        m_spec.menu_handlers.push_back(std::move(handler));
        return *this;
    }
    // Replaces the default dispatcher, which knows no commands.
    AppBuilder& invoke_handler(CommandDispatcher dispatcher) {
        m_spec.dispatcher = std::move(dispatcher);
        return *this;
    }
    AppBuilder& builtins(std::shared_ptr<BuiltinServices> services) {
        m_spec.builtins = std::move(services);
        return *this;
    }
    // Moves the assembled parts out; the builder is empty afterwards.
    [[nodiscard]] AppSpec build() { return std::move(m_spec); }

private:
    AppSpec m_spec;
};

}  // namespace tarnwick::host
