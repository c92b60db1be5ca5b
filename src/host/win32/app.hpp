#pragma once

// The running application on Win32 and WebView2 (host/app_core.hpp): its
// windows are Win32 windows with a WebView2 web view, its event loop is the
// thread's message loop, and everything that crosses over to the UI thread
// goes through its UI queue. Behind every AppHandle of the Win32 backend.

#include "host/app_core.hpp"
#include "host/win32/runtime_notice.hpp"
#include "host/win32/ui_queue.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick::host::win32 {

// Where the application's windows keep what is theirs.
struct AppPlaces {
    std::filesystem::path program_dir;       // the executable's folder; WebView2Loader.dll may be there
    std::filesystem::path user_data_folder;  // the web view's profile
    LinkOpener open_link;                    // the runtime notice's download link; empty: the shell's handler
};

class Win32App final : public AppCore {
public:
    // Call on the thread that will run the message loop and that owns queue.
    Win32App(Context ctx, std::string bridge_token, std::vector<MenuHandler> menu_handlers, AppPlaces places,
             std::shared_ptr<UiQueue> queue);

    // Also closes the UI queue: the posts of handles that outlive the
    // application are dropped.
    void shutdown() override;

private:
    [[nodiscard]] Result<std::shared_ptr<HostedWindow>> make_window(const WindowOptions& options) override;
    // The thread's message loop.
    void run_event_loop() override;
    void end_loop(int code) override;
    void post_to_ui(std::function<void()> task) override;

    const AppPlaces m_places;
    const std::shared_ptr<UiQueue> m_queue;
};

}  // namespace tarnwick::host::win32
