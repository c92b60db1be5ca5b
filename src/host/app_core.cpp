/*
 * Keeps an application's windows in one locked list and settles when, and with which code, the
 * program ends. create_window adds to the list and window_destroyed takes from it; showing,
 * destroying and queueing work on a copy, outside the lock. Page messages pass through to the
 * router, while events from a page go to the listeners first and then to the windows. The end
 * comes through quit, which ends the loop if it is running, and shutdown clears what is left.
 */
#include "host/app_core.hpp"

#include "core/log.hpp"
#include "platform/executable_dir.hpp"

#include <algorithm>

namespace tarnwick::host {

AppCore::AppCore(Context ctx, std::string bridge_token, std::vector<MenuHandler> menu_handlers,
                 std::string_view log_target)
    : m_ctx(std::move(ctx)),
      m_bridge_token(std::move(bridge_token)),
      m_log_target(log_target),
      m_ui_thread(std::this_thread::get_id()),
      m_menu_handlers(std::move(menu_handlers)) {}

// An error from make_window is passed on and leaves the list as it was. The window settings go in
// as a pointer into m_ctx, valid as long as this object; the menu pointer is only as good as the
// caller's menu.
Result<std::shared_ptr<Window>> AppCore::create_window(const Menu* menu) {
    const AppConfig& config = m_ctx.config;
    WindowOptions options{
        .config = &config.window,
        // "index.html" stands for the page location's root: the window
        // opens the root URL unchanged.
        .url = std::string(m_ctx.page_url().buffer()),
        .icon_rgba = config.window_icon_rgba,
        .icon_size = config.window_icon_size,
        .menu = menu,
        .bridge_token = m_bridge_token,
    };
    options.recovery = {.page_url = options.url,
                        .product_name = std::string(config.package.product_name),
                        .hosted = !config.development,
                        .log_file = m_ctx.log_file,
                        .stall_limit = m_ctx.page_stall_limit};
    auto window = make_window(options);
    if (!window) return std::unexpected(window.error());
    {
        std::lock_guard lock(m_windows_mutex);
        m_windows.push_back(*window);
    }
    log::debug(m_log_target, "window {} opens {}", (*window)->label(), options.url);
    return std::shared_ptr<Window>(std::move(*window));
}

void AppCore::show_windows() {
    // Walks a copy, because m_windows_mutex is not recursive: a window that reached
    // window_destroyed from inside this call would deadlock if the lock were held.
    for (auto& window : live_windows()) window->show();
}

int AppCore::run_loop() {
    // A quit that came first could only store its code. Entering the loop now would leave nothing
    // to end it, since any later quit returns at once.
    if (m_quit_requested) return m_exit_code;
    m_loop_running = true;
    run_event_loop();
    m_loop_running = false;
    m_ended = true;
    return m_exit_code;
}

void AppCore::shutdown() {
    m_ended = true;
    // Set before the windows go: if destroy leads to window_destroyed, its quit(0) returns at once
    // and the exit code stays as it was.
    m_quit_requested = true;
    for (auto& window : live_windows()) window->destroy();
    {
        std::lock_guard lock(m_windows_mutex);
        m_windows.clear();
    }
    // From here on page_message does nothing and may_receive_events answers false.
    m_router.reset();
    m_menu_handlers.clear();
}

std::vector<std::shared_ptr<HostedWindow>> AppCore::live_windows() const {
    std::lock_guard lock(m_windows_mutex);
    return m_windows;
}

std::shared_ptr<Window> AppCore::get_window(std::string_view label) const {
    std::lock_guard lock(m_windows_mutex);
    auto it = std::ranges::find_if(m_windows, [&](const auto& w) { return w->label() == label; });
    return it == m_windows.end() ? nullptr : *it;
}

std::vector<std::shared_ptr<Window>> AppCore::windows() const {
    std::lock_guard lock(m_windows_mutex);
    return {m_windows.begin(), m_windows.end()};
}

Status AppCore::emit_all(std::string_view event, json::value payload) {
    return broadcast(event, payload, std::nullopt);
}

Status AppCore::broadcast(std::string_view event, const json::value& payload,
                          const std::optional<std::string>& source) {
    // Queued for the windows that exist now and delivered later, on the UI
    // thread, after the caller has returned.
    Status status;
    for (auto& window : live_windows()) {
        auto queued = window->queue_event(event, payload, source);
        // Only the first error is kept and the loop goes on: if B and C of the windows A, B and C
        // refuse, A has the event and the caller sees B's error.
        if (!queued && status) status = queued;
    }
    return status;
}

void AppCore::listen(std::string event, std::function<void(const json::value&)> handler) {
    m_listeners.add(std::move(event), std::move(handler));
}

Result<std::filesystem::path> AppCore::resource_dir() const {
    auto dir = platform::executable_dir();
    if (!dir) return fail("cannot find the program's folder", dir.error());
    return *dir;
}

void AppCore::exit(int code) {
    // The weak reference keeps a queued task from prolonging the application's life; a task that
    // runs after its end does nothing.
    post_to_ui([weak = weak_from_this(), code] {
        if (auto self = weak.lock()) self->quit(code);
    });
}

void AppCore::quit(int code) {
    // The first call wins: after quit(3), a quit(0) from a closing window changes nothing.
    if (m_quit_requested) return;
    m_quit_requested = true;
    m_exit_code = code;
    // Before the loop runs, run_loop sees m_quit_requested instead.
    if (m_loop_running) end_loop(code);
}

void AppCore::page_message(const std::shared_ptr<Window>& window, std::string_view page_url, std::string_view json_text,
                           const Reply& reply) {
    if (!m_router) return;
    m_router->handle_message(window, page_url, json_text, reply);
}

bool AppCore::may_receive_events(std::string_view page_url, std::string_view label) const {
    return m_router && m_router->may_receive_events(page_url, label);
}

void AppCore::deliver_page_event(std::string event, json::value payload, const std::string& source_label) {
    // Listeners run here, before the event is queued for any page. The window it came from is
    // among the receivers.
    m_listeners.dispatch(event, payload);
    if (auto queued = broadcast(event, payload, source_label); !queued)
        log::warn(m_log_target, "event {} from window {} not queued: {}", event, source_label, queued.error().message);
}

void AppCore::menu_event(const std::shared_ptr<Window>& window, const std::string& id) {
    auto handlers = m_menu_handlers;  // a handler may end the application
    // If a handler leads to shutdown, m_menu_handlers is cleared in mid-loop; the copy keeps the
    // remaining handlers valid.
    for (auto& handler : handlers) handler(MenuEvent{id, window});
}

void AppCore::window_destroyed(const Window& window) {
    bool none_left = false;
    {
        std::lock_guard lock(m_windows_mutex);
        // Matched by address. The list's reference goes here but the label is read below, so the
        // caller must keep the window alive until this returns.
        std::erase_if(m_windows, [&](const auto& w) { return w.get() == &window; });
        none_left = m_windows.empty();
    }
    // Closing the main window ends the program, as does closing the last.
    if (window.label() == m_ctx.config.window.label || none_left) quit(0);
}

}  // namespace tarnwick::host
