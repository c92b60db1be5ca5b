#pragma once

// The running application on GTK (host/app_core.hpp): its windows are GTK
// windows with a WebKit web view, and its event loop is the GTK main loop.
// Behind every AppHandle of the GTK backend.

#include "host/app_core.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick::host::gtk {

class GtkApp final : public AppCore {
public:
    // Call on the thread that will run the GTK main loop.
    GtkApp(Context ctx, std::string bridge_token, std::vector<MenuHandler> menu_handlers);

private:
    [[nodiscard]] Result<std::shared_ptr<HostedWindow>> make_window(const WindowOptions& options) override;
    // The GTK main loop.
    void run_event_loop() override;
    void end_loop(int code) override;
    void post_to_ui(std::function<void()> task) override;
};

}  // namespace tarnwick::host::gtk
