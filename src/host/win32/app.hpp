#pragma once

// The running application on Win32 and WebView2: its windows, the event
// channel, the page-bridge router and the UI queue. Behind every AppHandle
// of the Win32 backend.
//
// Threads: the AppRuntime methods are safe from any thread (emits are
// carried over to the UI thread through the UI queue); the WindowHost
// methods run where window.hpp says; the Backend methods run on the UI
// thread, driven by the shared start-up path (host/startup.hpp) that run.cpp
// calls.

#include "host/app_builder.hpp"
#include "host/context.hpp"
#include "host/event_listeners.hpp"
#include "host/ipc_router.hpp"
#include "host/startup.hpp"
#include "host/win32/ui_queue.hpp"
#include "host/win32/window.hpp"

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace tarnwick::host::win32 {

// Where the application's windows keep what is theirs.
struct AppPlaces {
    std::filesystem::path program_dir;       // the executable's folder; WebView2Loader.dll may be there
    std::filesystem::path user_data_folder;  // the web view's profile
};

class Win32App final : public AppRuntime,
                       public Backend,
                       public WindowHost,
                       public std::enable_shared_from_this<Win32App> {
public:
    // Call on the thread that will run the message loop.
    Win32App(Context ctx, std::string bridge_token, std::vector<MenuHandler> menu_handlers, AppPlaces places,
             std::shared_ptr<UiQueue> queue);

    // UI thread: closes the windows that are left, drops the router and
    // closes the UI queue; the handles that outlive the application then
    // find no windows, and their posts are dropped.
    void shutdown();

    // Backend
    [[nodiscard]] AppHandle handle() override { return AppHandle(shared_from_this()); }
    void set_router(std::unique_ptr<IpcRouter> router) override { m_router = std::move(router); }
    void page_emit(std::string event, json::value payload, const std::string& source_label) override;
    [[nodiscard]] Result<std::shared_ptr<Window>> create_window(const Menu* menu) override;
    void show_windows() override;
    // Runs the message loop until quit, unless quit came first.
    [[nodiscard]] int run_loop() override;

    // AppRuntime
    [[nodiscard]] std::shared_ptr<Window> get_window(std::string_view label) const override;
    [[nodiscard]] std::vector<std::shared_ptr<Window>> windows() const override;
    Status emit_all(std::string_view event, json::value payload) override;
    void listen(std::string event, std::function<void(const json::value&)> handler) override;
    [[nodiscard]] Result<std::filesystem::path> resource_dir() const override;
    [[nodiscard]] const Context& context() const override { return m_ctx; }
    void exit(int code) override;

    // WindowHost
    void page_message(const std::shared_ptr<WebWindow>& window, std::string_view page_url, std::string_view json_text,
                      const Reply& reply) override;
    [[nodiscard]] bool may_receive_events(std::string_view page_url, std::string_view label) const override;
    void broadcast(std::string event, json::value payload, std::optional<std::string> source) override;
    void menu_event(const std::shared_ptr<WebWindow>& window, const std::string& id) override;
    void quit(int code) override;
    void window_destroyed(const WebWindow& window) override;
    [[nodiscard]] bool is_running() const override { return !m_ended; }

private:
    [[nodiscard]] std::vector<std::shared_ptr<WebWindow>> live_windows() const;

    const Context m_ctx;
    const std::string m_bridge_token;
    const AppPlaces m_places;
    const std::shared_ptr<UiQueue> m_queue;
    std::vector<MenuHandler> m_menu_handlers;  // UI thread
    std::unique_ptr<IpcRouter> m_router;       // UI thread
    EventListeners m_listeners;

    mutable std::mutex m_windows_mutex;
    std::vector<std::shared_ptr<WebWindow>> m_windows;

    bool m_loop_running = false;  // UI thread
    bool m_quit_requested = false;
    std::atomic<int> m_exit_code{0};
    std::atomic<bool> m_ended{false};
};

}  // namespace tarnwick::host::win32
