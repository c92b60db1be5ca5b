#include "host/gtk/app.hpp"

#include "host/gtk/ui_thread.hpp"
#include "host/gtk/window.hpp"

#include <gtk/gtk.h>

namespace tarnwick::host::gtk {

GtkApp::GtkApp(Context ctx, std::string bridge_token, std::vector<MenuHandler> menu_handlers)
    : AppCore(std::move(ctx), std::move(bridge_token), std::move(menu_handlers), "tarnwick::host::gtk") {}

Result<std::shared_ptr<HostedWindow>> GtkApp::make_window(const WindowOptions& options) {
    // The window gets only a weak reference, so it does not keep the application alive. The
    // application must already be owned by a shared_ptr, or that reference is empty.
    auto window = WebWindow::create(options, weak_from_this());
    if (!window) return std::unexpected(window.error());
    return std::shared_ptr<HostedWindow>(std::move(*window));
}

void GtkApp::run_event_loop() { gtk_main(); }

// GTK's quit call takes no exit code, so the code is dropped here.
void GtkApp::end_loop(int /*code*/) { gtk_main_quit(); }

void GtkApp::post_to_ui(std::function<void()> task) { gtk::post_to_ui(std::move(task)); }

}  // namespace tarnwick::host::gtk
