#pragma once

// The running application, as every web-view backend keeps it: the window
// list, the page-bridge router, the host's event listeners, the menu
// handlers, and the exit code and end of the event loop. Behind every
// AppHandle of a backend, which derives its application from this and adds
// only what is its own: building a window, its event loop and its way onto
// the UI thread. The delivery of events and replies to the pages is the
// windows' (HostedWindow's page pump).
//
// Threads: the AppRuntime methods are safe from any thread (emits and exit
// are carried over to the UI thread); the WindowHost methods run where
// window_host.hpp says; the Backend methods run on the UI thread, driven by
// the shared start-up path (host/startup.hpp).

#include "host/app_builder.hpp"
#include "host/app_handle.hpp"
#include "host/context.hpp"
#include "host/event_listeners.hpp"
#include "host/hosted_window.hpp"
#include "host/ipc_router.hpp"
#include "host/startup.hpp"
#include "host/window_host.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tarnwick::host {

class AppCore : public AppRuntime, public Backend, public WindowHost, public std::enable_shared_from_this<AppCore> {
public:
    ~AppCore() override = default;
    AppCore(const AppCore&) = delete;
    AppCore& operator=(const AppCore&) = delete;

    // UI thread: closes the windows that are left and drops the router and
    // the menu handlers; the handles that outlive the application then find
    // no windows. A backend that overrides this calls it first.
    virtual void shutdown();

    // Backend
    [[nodiscard]] AppHandle handle() final { return AppHandle(shared_from_this()); }
    void set_router(std::unique_ptr<IpcRouter> router) final { m_router = std::move(router); }
    // Creates the configured window and starts loading its page.
    [[nodiscard]] Result<std::shared_ptr<Window>> create_window(const Menu* menu) final;
    void show_windows() final;
    // Runs the backend's event loop until quit, unless quit came first.
    [[nodiscard]] int run_loop() final;

    // AppRuntime
    [[nodiscard]] std::shared_ptr<Window> get_window(std::string_view label) const final;
    [[nodiscard]] std::vector<std::shared_ptr<Window>> windows() const final;
    Status emit_all(std::string_view event, json::value payload) final;
    void listen(std::string event, std::function<void(const json::value&)> handler) final;
    void deliver_page_event(std::string event, json::value payload, const std::string& source_label) final;
    [[nodiscard]] Result<std::filesystem::path> resource_dir() const final;
    [[nodiscard]] const Context& context() const final { return m_ctx; }
    void exit(int code) final;

    // WindowHost
    // Any thread: queues the event in the outbox of every window that
    // exists now; it is handed to the pages later, on the UI thread. An
    // error when a window's queue is full (the other windows still get the
    // event).
    Status broadcast(std::string_view event, const json::value& payload,
                     const std::optional<std::string>& source) final;
    void page_message(const std::shared_ptr<Window>& window, std::string_view page_url, std::string_view json_text,
                      const Reply& reply) final;
    [[nodiscard]] bool may_receive_events(std::string_view page_url, std::string_view label) const final;
    void menu_event(const std::shared_ptr<Window>& window, const std::string& id) final;
    void quit(int code) final;
    void window_destroyed(const Window& window) final;
    [[nodiscard]] bool is_ui_thread() const final { return std::this_thread::get_id() == m_ui_thread; }
    [[nodiscard]] bool is_running() const final { return !m_ended; }

protected:
    // Call on the thread that will run the event loop. log_target names the
    // backend in the log.
    AppCore(Context ctx, std::string bridge_token, std::vector<MenuHandler> menu_handlers, std::string_view log_target);

    // Any thread: the windows that exist now. Each is one that make_window
    // returned, so a backend may cast it to its own window type.
    [[nodiscard]] std::vector<std::shared_ptr<HostedWindow>> live_windows() const;

private:
    // What a backend implements.
    //
    // UI thread: builds a window from options (hidden) and starts loading
    // its page.
    [[nodiscard]] virtual Result<std::shared_ptr<HostedWindow>> make_window(const WindowOptions& options) = 0;
    // UI thread: runs the event loop until end_loop is called.
    virtual void run_event_loop() = 0;
    // UI thread, while the event loop runs: ends it once the work queued
    // before is done.
    virtual void end_loop(int code) = 0;
    // Any thread: runs task later, on the UI thread; a task posted once the
    // event loop has ended may never run.
    virtual void post_to_ui(std::function<void()> task) = 0;

    const Context m_ctx;
    const std::string m_bridge_token;
    const std::string_view m_log_target;
    const std::thread::id m_ui_thread;
    std::vector<MenuHandler> m_menu_handlers;  // UI thread
    std::unique_ptr<IpcRouter> m_router;       // UI thread
    EventListeners m_listeners;

    mutable std::mutex m_windows_mutex;
    std::vector<std::shared_ptr<HostedWindow>> m_windows;

    bool m_loop_running = false;  // UI thread
    bool m_quit_requested = false;
    std::atomic<int> m_exit_code{0};
    std::atomic<bool> m_ended{false};
};

}  // namespace tarnwick::host
