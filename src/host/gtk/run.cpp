#include "host/gtk/run.hpp"

#include "host/gtk/app.hpp"
#include "host/bridge/protocol.hpp"

#include <gtk/gtk.h>

namespace tarnwick::host::gtk {
namespace {

// Closes what is left of the application on every way out of run(), so
// that no window outlives it and handles kept elsewhere find none.
struct ShutdownGuard {
    std::shared_ptr<GtkApp> app;
    ~ShutdownGuard() { app->shutdown(); }
};

}  // namespace

Result<int> run(AppSpec spec, Context ctx) {
    if (!gtk_init_check(nullptr, nullptr)) return fail("cannot initialise GTK: no display could be opened");

    auto token = bridge::make_token();
    if (!token) return std::unexpected(token.error());
    auto app = std::make_shared<GtkApp>(std::move(ctx), std::move(*token), std::move(spec.menu_handlers));
    ShutdownGuard guard{app};
    const AppHandle handle(app);

    std::vector<Facility*> facilities;
    for (auto& facility : spec.facilities) facilities.push_back(facility.get());
    app->set_router(std::make_unique<IpcRouter>(
        handle, std::move(spec.dispatcher), facilities, std::move(spec.builtins),
        [weak = std::weak_ptr<GtkApp>(app)](std::string event, json::value payload, const std::string& source) {
            if (auto self = weak.lock()) self->page_emit(std::move(event), std::move(payload), source);
        }));

    for (auto& facility : spec.facilities) {
        auto start = facility->initialize(handle);
        if (!start) return std::unexpected(start.error());
        if (*start == FacilityStart::exit_now) return 0;
    }

    auto window = app->create_window(spec.menu ? &*spec.menu : nullptr);
    if (!window) return std::unexpected(window.error());
    for (auto& facility : spec.facilities) facility->window_created(*window);
    (*window)->show();

    if (spec.setup) {
        if (auto done = spec.setup(handle); !done) return std::unexpected(done.error());
    }

    app->run_loop();
    for (auto& facility : spec.facilities) facility->on_exit(handle);
    return app->exit_code();
}

}  // namespace tarnwick::host::gtk
