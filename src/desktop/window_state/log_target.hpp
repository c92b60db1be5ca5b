#pragma once

#include <string_view>

namespace tarnwick::desktop::window_state {

// Every log line of the window-state facility goes to this target; log
// filters name it.
inline constexpr std::string_view log_target = "tarnwick::desktop::window_state";

}  // namespace tarnwick::desktop::window_state
