#pragma once

// One native window with its web view, as the rest of the program sees it.
//
// Thread contract: label(), emit(), emit_from() and ask() may be called from
// any thread; emit() and emit_from() hand the event to the window's thread and
// return at once (the page receives it later). Every other method must be
// called on the main (UI) thread.

#include "core/error.hpp"
#include "core/json.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::host {

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PhysicalSize&) const = default;
};
struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const PhysicalPosition&) const = default;
};
struct LogicalSize {
    double width = 0;
    double height = 0;
    bool operator==(const LogicalSize&) const = default;
};

struct Monitor {
    std::string name;
    PhysicalPosition position;  // the monitor's area in physical pixels
    PhysicalSize size;
    double scale_factor = 1.0;
    bool operator==(const Monitor&) const = default;
};

enum class Answer { yes, no };

class Window {
public:
    virtual ~Window() = default;

    [[nodiscard]] virtual const std::string& label() const = 0;

    // Delivers the event to this window only; its source label is this
    // window's label. Any thread.
    virtual Status emit(std::string_view event, json::value payload) = 0;
    // Delivers the event to every window that listens for it, naming this
    // window as its source. Any thread.
    virtual Status emit_from(std::string_view event, json::value payload) = 0;

    // A modal Yes/No question box owned by this window. Blocks the caller
    // until answered; call it from a background thread, never the UI thread.
    [[nodiscard]] virtual Result<Answer> ask(std::string title, std::string text) = 0;

    [[nodiscard]] virtual Result<std::string> title() const = 0;
    virtual Status set_title(std::string_view title) = 0;
    [[nodiscard]] virtual std::string url() const = 0;

    [[nodiscard]] virtual Result<bool> is_devtools_open() const = 0;
    virtual Status open_devtools() = 0;
    virtual Status close_devtools() = 0;

    // Geometry: sizes and positions in physical pixels unless named logical.
    [[nodiscard]] virtual Result<PhysicalSize> inner_size() const = 0;
    [[nodiscard]] virtual Result<PhysicalSize> outer_size() const = 0;
    [[nodiscard]] virtual Result<PhysicalPosition> inner_position() const = 0;
    [[nodiscard]] virtual Result<PhysicalPosition> outer_position() const = 0;
    [[nodiscard]] virtual Result<double> scale_factor() const = 0;
    [[nodiscard]] virtual Result<bool> is_maximized() const = 0;
    [[nodiscard]] virtual Result<bool> is_minimized() const = 0;
    [[nodiscard]] virtual Result<bool> is_visible() const = 0;
    [[nodiscard]] virtual Result<bool> is_decorated() const = 0;
    [[nodiscard]] virtual Result<bool> is_fullscreen() const = 0;
    [[nodiscard]] virtual Result<bool> is_focused() const = 0;
    [[nodiscard]] virtual Result<bool> is_resizable() const = 0;

    virtual Status set_inner_size(LogicalSize size) = 0;
    virtual Status set_outer_position(PhysicalPosition position) = 0;
    virtual Status set_maximized(bool maximized) = 0;
    virtual Status set_visible(bool visible) = 0;
    virtual Status set_decorated(bool decorated) = 0;
    virtual Status set_fullscreen(bool fullscreen) = 0;
    virtual Status set_focus() = 0;

    [[nodiscard]] virtual Result<std::vector<Monitor>> available_monitors() const = 0;
    [[nodiscard]] virtual Result<std::optional<Monitor>> current_monitor() const = 0;
    [[nodiscard]] virtual Result<std::optional<Monitor>> primary_monitor() const = 0;

    // Notifications, called on the UI thread. on_moved gets the new outer
    // position; on_close_requested runs before the window closes.
    virtual void on_moved(std::function<void(PhysicalPosition)> handler) = 0;
    virtual void on_close_requested(std::function<void()> handler) = 0;
};

}  // namespace tarnwick::host
