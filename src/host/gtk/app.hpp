#pragma once

// The running application on GTK: its windows, the event channel and the
// page-bridge router. Behind every AppHandle of the GTK backend.
//
// Threads: the AppRuntime methods are safe from any thread (emits are
// carried over to the UI thread); the WindowHost methods run where
// window.hpp says; the Backend methods run on the UI thread, driven by the
// shared start-up path (host/startup.hpp) that run.cpp calls.

#include "host/app_builder.hpp"
#include "host/context.hpp"
#include "host/event_listeners.hpp"
#include "host/gtk/window.hpp"
#include "host/ipc_router.hpp"
#include "host/startup.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnwick::host::gtk {

class GtkApp final : public AppRuntime, public Backend, public WindowHost, public std::enable_shared_from_this<GtkApp> {
public:
    // Call on the thread that will run the GTK main loop.
    GtkApp(Context ctx, std::string bridge_token, std::vector<MenuHandler> menu_handlers);

    // UI thread: closes the windows that are left and drops the router; the
    // handles that outlive the application then find no windows.
    void shutdown();

    // Backend
    [[nodiscard]] AppHandle handle() override { return AppHandle(shared_from_this()); }
    void set_router(std::unique_ptr<IpcRouter> router) override { m_router = std::move(router); }
    // A page emitted an event (window.tarnwick.emit).
    void page_emit(std::string event, json::value payload, const std::string& source_label) override;
    // Creates the configured window and loads its page.
    [[nodiscard]] Result<std::shared_ptr<Window>> create_window(const Menu* menu) override;
    void show_windows() override;
    // Runs the GTK main loop until quit, unless quit came first.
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
    Status broadcast(std::string_view event, const json::value& payload,
                     const std::optional<std::string>& source) override;
    void menu_event(const std::shared_ptr<WebWindow>& window, const std::string& id) override;
    void quit(int code) override;
    void window_destroyed(const WebWindow& window) override;
    [[nodiscard]] bool is_ui_thread() const override { return std::this_thread::get_id() == m_ui_thread; }
    [[nodiscard]] bool is_running() const override { return !m_ended; }

private:
    [[nodiscard]] std::vector<std::shared_ptr<WebWindow>> live_windows() const;

    const Context m_ctx;
    const std::string m_bridge_token;
    const std::thread::id m_ui_thread;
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

}  // namespace tarnwick::host::gtk
