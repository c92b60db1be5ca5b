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
        .open_link = m_places.open_link,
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

}  // namespace tarnwick::host::win32
