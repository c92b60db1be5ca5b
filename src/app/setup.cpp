/*
 * Prepares the window title and the start-up step. The step runs its parts in order, and a missing
 * window or a failed plug-in installation returns before the server thread starts.
 */
#include "app/setup.hpp"

#include "host/context.hpp"

#include <system_error>
#include <thread>

namespace tarnwick::app {

std::string main_window_title(const host::AppHandle& app) {
    const auto& ctx = app.context();
    return std::string(ctx.config.package.product_name) + " - v" + ctx.version.to_string();
}

host::SetupStep make_setup_step(server::ServerSettings settings, SetupParts parts) {
    // Mutable because the run moves the settings and the thread body out of the closure, so the
    // step can be run only once.
    return [settings = std::move(settings), parts = std::move(parts)](const host::AppHandle& app) mutable -> Status {
        const std::string title = main_window_title(app);
        auto window = app.get_window("main");
        if (!window) return fail("Failed to get main window");
        // The window keeps its configured title if this fails.
        (void)window->set_title(title);

        host::AppHandle server_handle = app;
        // An empty function skips the installation.
        if (parts.install_plugin) {
            if (auto installed = parts.install_plugin(app); !installed)
                return fail("Failed to initialize streamdeck: " + installed.error().display(), installed.error().cause);
        }
        // std::thread reports a failed start by throwing; the catch turns that into the Status
        // this step returns.
        try {
            // Detached: the server thread ends with the process at the latest.
            std::thread(std::move(parts.server_thread_body), std::move(settings), std::move(server_handle)).detach();
        } catch (const std::system_error& e) {
            return fail("Failed to start the server thread", e.code());
        }
        return {};
    };
}

}  // namespace tarnwick::app
