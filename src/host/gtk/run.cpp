#include "host/gtk/run.hpp"

#include "core/log.hpp"
#include "host/bridge/protocol.hpp"
#include "host/gtk/app.hpp"
#include "host/gtk/page_delivery.hpp"
#include "host/gtk/painting.hpp"
#include "host/gtk/web_data.hpp"
#include "host/startup.hpp"
#include "platform/executable_dir.hpp"

#include <gtk/gtk.h>

#include <string>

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
    // The program's identity for the desktop, before GTK opens the display:
    // the X11 window class (both its parts) and the Wayland application id
    // are the identifier, which names the desktop entry (its StartupWMClass
    // too) and the icon in the icon theme, so that a dock shows the icon and
    // groups the window with its launcher.
    const std::string identifier(ctx.config.package.identifier);
    if (auto program = platform::executable_path())
        (void)move_web_data_folders({g_get_user_data_dir(), g_get_user_cache_dir()}, program->filename().string(),
                                    identifier);
    g_set_prgname(identifier.c_str());
    gdk_set_program_class(identifier.c_str());
    gtk_window_set_default_icon_name(identifier.c_str());
    if (!gtk_init_check(nullptr, nullptr)) return fail("cannot initialise GTK: no display could be opened");
    log::debug(startup_target, "GTK initialised; the page is painted on the {}, {}", painting_target(),
               compositing_mode());
    auto token = bridge::make_token();
    if (!token) return std::unexpected(token.error());
    // Before the first web view starts its web process.
    load_page_extension(*token);
    prepare_web_data_folders();

    auto app = std::make_shared<GtkApp>(std::move(ctx), std::move(*token), std::move(spec.menu_handlers));
    ShutdownGuard guard{app};
    return run_application(std::move(spec), *app);
}

}  // namespace tarnwick::host::gtk
