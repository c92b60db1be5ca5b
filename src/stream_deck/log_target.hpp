#pragma once

#include <string_view>

namespace tarnwick::stream_deck {

// The relay's and the installer's log lines go to this target; log filters
// name it, so it stays as users know it whatever the files are called.
inline constexpr std::string_view log_target = "tarnwick::stream_deck::streamdeck";

}  // namespace tarnwick::stream_deck
