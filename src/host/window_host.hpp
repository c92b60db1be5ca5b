#pragma once

// What a backend's window needs from the application it belongs to, and
// what the application hands a window it builds. The window side calls
// these; host/app_core.hpp implements them once for every backend.

#include "core/error.hpp"
#include "core/json.hpp"
#include "host/config.hpp"
#include "host/invoke.hpp"
#include "host/menu.hpp"
#include "host/recovery/page_recovery.hpp"
#include "host/window.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarnwick::host {

class WindowHost {
public:
    virtual ~WindowHost() = default;
    // UI thread: one message of the page's bridge, from the page at page_url.
    virtual void page_message(const std::shared_ptr<Window>& window, std::string_view page_url,
                              std::string_view json_text, const Reply& reply) = 0;
    // UI thread: whether the page at page_url in window label may receive
    // events.
    [[nodiscard]] virtual bool may_receive_events(std::string_view page_url, std::string_view label) const = 0;
    // Any thread: the event goes to every window's page, later, on the UI
    // thread. An error when a window could not take it (the other windows
    // still get the event).
    virtual Status broadcast(std::string_view event, const json::value& payload,
                             const std::optional<std::string>& source) = 0;
    // UI thread: a custom menu item of window was chosen.
    virtual void menu_event(const std::shared_ptr<Window>& window, const std::string& id) = 0;
    // UI thread: end the event loop with status code.
    virtual void quit(int code) = 0;
    // UI thread: window's native window is gone.
    virtual void window_destroyed(const Window& window) = 0;
    // Any thread.
    [[nodiscard]] virtual bool is_ui_thread() const = 0;
    [[nodiscard]] virtual bool is_running() const = 0;
};

// What every backend's window is built from.
struct WindowOptions {
    const WindowConfig* config = nullptr;
    std::string url;                          // the page to open
    std::span<const std::uint8_t> icon_rgba;  // icon_size x icon_size, 8-bit RGBA; may be empty
    std::uint32_t icon_size = 0;
    const Menu* menu = nullptr;  // no menu bar when null
    std::string bridge_token;
    recovery::RecoverySettings recovery{};  // what the window does when its page goes away
};

}  // namespace tarnwick::host
