#include "host/gtk/run.hpp"

#include "core/log.hpp"
#include "host/bridge/protocol.hpp"
#include "host/gtk/app.hpp"
#include "host/gtk/page_delivery.hpp"
#include "host/gtk/painting.hpp"
#include "host/startup.hpp"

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
    // Start-up's steps are logged under one target (host/startup.cpp).
    constexpr std::string_view startup_target = "tarnwick::host::startup";
    log::debug(startup_target, "host starts");
    if (!gtk_init_check(nullptr, nullptr)) return fail("cannot initialise GTK: no display could be opened");
    log::debug(startup_target, "GTK initialised; the page is painted on the {}, {}", painting_target(),
               compositing_mode());
    // Before the first web view starts its web process.
    load_page_extension();

    auto token = bridge::make_token();
    if (!token) return std::unexpected(token.error());
    auto app = std::make_shared<GtkApp>(std::move(ctx), std::move(*token), std::move(spec.menu_handlers));
    ShutdownGuard guard{app};
    return run_application(std::move(spec), *app);
}

}  // namespace tarnwick::host::gtk
