#pragma once

// The plug-in's action event as read from JSON, the table of known actions and
// the event record handed to the page.

#include "core/json.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::stream_deck {

struct Coordinates {
    std::uint32_t column = 0;
    std::uint32_t row = 0;
    bool operator==(const Coordinates&) const = default;
};

struct StreamDeckPayloadDetails {
    Coordinates coordinates;
    bool isInMultiAction = false;
    json::value settings;  // any JSON value; objects keep document order
    bool operator==(const StreamDeckPayloadDetails&) const = default;
};

struct StreamDeckPayload {
    std::string action;
    std::string context;
    std::string device;
    std::string event;
    StreamDeckPayloadDetails payload;
    bool operator==(const StreamDeckPayload&) const = default;
};

// Reads exactly one StreamDeckPayload (object or array form), optionally
// surrounded by whitespace. The error is the reader's message followed by
// " at line L column C".
[[nodiscard]] std::expected<StreamDeckPayload, std::string> read_stream_deck_payload(std::string_view text);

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
