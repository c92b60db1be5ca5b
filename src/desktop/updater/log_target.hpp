#pragma once

#include <string_view>

namespace tarnwick::desktop::updater {

// Every log line of the updater goes to this target; log filters name it.
inline constexpr std::string_view log_target = "tarnwick::desktop::updater";

}  // namespace tarnwick::desktop::updater
