#include "host/win32/app.hpp"

#include "core/log.hpp"
#include "platform/executable_dir.hpp"

#include <algorithm>

namespace tarnwick::host::win32 {
namespace {

constexpr std::string_view log_target = "tarnwick::host::win32";

}  // namespace

Win32App::Win32App(Context ctx, std::string bridge_token, std::vector<MenuHandler> menu_handlers, AppPlaces places,
                   std::shared_ptr<UiQueue> queue)
    : m_ctx(std::move(ctx)),
      m_bridge_token(std::move(bridge_token)),
      m_places(std::move(places)),
      m_queue(std::move(queue)),
      m_menu_handlers(std::move(menu_handlers)) {}

Result<std::shared_ptr<Window>> Win32App::create_window(const Menu* menu) {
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
        .program_dir = m_places.program_dir,
        .user_data_folder = m_places.user_data_folder,
        .queue = m_queue,
        .product_name = std::string(config.package.product_name),
    };
    auto window = WebWindow::create(options, weak_from_this());
    if (!window) return std::unexpected(window.error());
    {
        std::lock_guard lock(m_windows_mutex);
        m_windows.push_back(*window);
    }
    log::debug(log_target, "window {} opens {}", (*window)->label(), options.url);
    return std::shared_ptr<Window>(std::move(*window));
}

void Win32App::show_windows() {
    for (auto& window : live_windows()) window->show();
}

int Win32App::run_loop() {
    if (m_quit_requested) return m_exit_code;
    m_loop_running = true;
    MSG message{};
    // GetMessageW answers 0 for WM_QUIT (from quit()) and -1 on an invalid
    // call, which cannot happen with a null window filter.
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    m_loop_running = false;
    m_ended = true;
    return m_exit_code;
}

void Win32App::shutdown() {
    m_ended = true;
    m_quit_requested = true;
    for (auto& window : live_windows()) window->destroy();
    {
        std::lock_guard lock(m_windows_mutex);
        m_windows.clear();
    }
    m_router.reset();
    m_menu_handlers.clear();
    m_queue->close();
}

std::vector<std::shared_ptr<WebWindow>> Win32App::live_windows() const {
    std::lock_guard lock(m_windows_mutex);
    return m_windows;
}

std::shared_ptr<Window> Win32App::get_window(std::string_view label) const {
    std::lock_guard lock(m_windows_mutex);
    auto it = std::ranges::find_if(m_windows, [&](const auto& w) { return w->label() == label; });
    return it == m_windows.end() ? nullptr : *it;
}

std::vector<std::shared_ptr<Window>> Win32App::windows() const {
    std::lock_guard lock(m_windows_mutex);
    return {m_windows.begin(), m_windows.end()};
}

Status Win32App::emit_all(std::string_view event, json::value payload) {
    broadcast(std::string(event), std::move(payload), std::nullopt);
    return {};
}

void Win32App::broadcast(std::string event, json::value payload, std::optional<std::string> source) {
    // Delivered after the caller has returned, on the UI thread, to the
    // windows that exist then.
    m_queue->post(
        [weak = weak_from_this(), event = std::move(event), payload = std::move(payload), source = std::move(source)] {
            auto self = weak.lock();
            if (!self) return;
            for (auto& window : self->live_windows()) window->deliver_event(event, payload, source);
        });
}

void Win32App::listen(std::string event, std::function<void(const json::value&)> handler) {
    m_listeners.add(std::move(event), std::move(handler));
}

Result<std::filesystem::path> Win32App::resource_dir() const {
    auto dir = platform::executable_dir();
    if (!dir) return fail("cannot find the program's folder", dir.error());
    return *dir;
}

void Win32App::exit(int code) {
    m_queue->post([weak = weak_from_this(), code] {
        if (auto self = weak.lock()) self->quit(code);
    });
}

void Win32App::quit(int code) {
    if (m_quit_requested) return;
    m_quit_requested = true;
    m_exit_code = code;
    // Ends the message loop once the messages before it are handled; before
    // the loop runs, run_loop sees m_quit_requested instead.
    if (m_loop_running) ::PostQuitMessage(code);
}

void Win32App::page_message(const std::shared_ptr<WebWindow>& window, std::string_view page_url,
                            std::string_view json_text, const Reply& reply) {
    if (!m_router) return;
    m_router->handle_message(window, page_url, json_text, reply);
}

bool Win32App::may_receive_events(std::string_view page_url, std::string_view label) const {
    return m_router && m_router->may_receive_events(page_url, label);
}

void Win32App::page_emit(std::string event, json::value payload, const std::string& source_label) {
    m_listeners.dispatch(event, payload);
    broadcast(std::move(event), std::move(payload), source_label);
}

void Win32App::menu_event(const std::shared_ptr<WebWindow>& window, const std::string& id) {
    auto handlers = m_menu_handlers;  // a handler may end the application
    for (auto& handler : handlers) handler(MenuEvent{id, window});
}

void Win32App::window_destroyed(const WebWindow& window) {
    bool none_left = false;
    {
        std::lock_guard lock(m_windows_mutex);
        std::erase_if(m_windows, [&](const auto& w) { return w.get() == &window; });
        none_left = m_windows.empty();
    }
    // Closing the main window ends the program, as does closing the last.
    if (window.label() == m_ctx.config.window.label || none_left) quit(0);
}

}  // namespace tarnwick::host::win32
