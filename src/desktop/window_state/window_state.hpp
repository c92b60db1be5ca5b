#pragma once

// What is remembered of one window between runs.

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace tarnwick::desktop::window_state {

struct WindowState {
    double width = 0;  // inner size, logical pixels
    double height = 0;
    std::int32_t left = 0;  // outer position, physical pixels
    std::int32_t top = 0;
    std::int32_t previous_left = 0;  // the position before the latest move
    std::int32_t previous_top = 0;
    bool maximized = false;
    bool visible = false;
    bool decorated = false;
    bool fullscreen = false;

    bool operator==(const WindowState&) const = default;

    // The all-zero record: nothing is known of the window yet. It is never
    // applied to a window.
    [[nodiscard]] bool is_unknown() const { return *this == WindowState{}; }
};

// Window label to its record.
using StateMap = std::map<std::string, WindowState, std::less<>>;

}  // namespace tarnwick::desktop::window_state
