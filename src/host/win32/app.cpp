#include "host/win32/app.hpp"

#include "host/win32/window.hpp"

#include <windows.h>

namespace tarnwick::host::win32 {

Win32App::Win32App(Context ctx, std::string bridge_token, std::vector<MenuHandler> menu_handlers, AppPlaces places,
                   std::shared_ptr<UiQueue> queue)
    : AppCore(std::move(ctx), std::move(bridge_token), std::move(menu_handlers), "tarnwick::host::win32"),
      m_places(std::move(places)),
      m_queue(std::move(queue)) {}

Result<std::shared_ptr<HostedWindow>> Win32App::make_window(const WindowOptions& options) {
    WindowPlaces places{
        .program_dir = m_places.program_dir,
        .user_data_folder = m_places.user_data_folder,
        .queue = m_queue,
        .product_name = std::string(context().config.package.product_name),
    };
    auto window = WebWindow::create(options, places, weak_from_this());
    if (!window) return std::unexpected(window.error());
    return std::shared_ptr<HostedWindow>(std::move(*window));
}

void Win32App::run_event_loop() {
    MSG message{};
    // GetMessageW answers 0 for WM_QUIT (from end_loop()) and -1 on an
    // invalid call, which cannot happen with a null window filter.
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

void Win32App::end_loop(int code) {
    // Ends the message loop once the messages before it are handled.
    ::PostQuitMessage(code);
}

void Win32App::post_to_ui(std::function<void()> task) { m_queue->post(std::move(task)); }

void Win32App::shutdown() {
    AppCore::shutdown();
    m_queue->close();
}

Status Win32App::broadcast(std::string_view event, const json::value& payload,
                           const std::optional<std::string>& source) {
    // Queued for the windows that exist now and delivered later, on the UI
    // thread, after the caller has returned.
    Status status;
    for (auto& window : live_windows()) {
        auto queued = std::static_pointer_cast<WebWindow>(window)->queue_event(event, payload, source);
        if (!queued && status) status = queued;
    }
    return status;
}

}  // namespace tarnwick::host::win32
