#pragma once

// The table of the plug-in's known actions and the event record handed to the
// page for one of them.

#include "core/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::stream_deck {

enum class StreamDeckAction : std::uint8_t {
    MuteAlerts,
    UnmuteAlerts,
    ToggleAlerts,
    SkipAlert,
    PauseAlerts,
    ResumeAlerts,
    IncrementCounter,
};

// Exact, byte-for-byte lookup of a plug-in action identifier.
[[nodiscard]] std::optional<StreamDeckAction> action_from_identifier(std::string_view identifier);
// The variant name, as log lines print it ("MuteAlerts").
[[nodiscard]] std::string_view log_text(StreamDeckAction action);
// The name the page receives ("mute_alerts").
[[nodiscard]] std::string_view serialized_name(StreamDeckAction action);

struct StreamDeckEvent {
    StreamDeckAction action;
};

// Compact JSON: {"action":"mute_alerts"}.
[[nodiscard]] std::string to_json_text(const StreamDeckEvent& event);
[[nodiscard]] json::value to_json(const StreamDeckEvent& event);

}  // namespace tarnwick::stream_deck
