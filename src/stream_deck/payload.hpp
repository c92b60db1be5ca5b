#pragma once

// The plug-in's action event as read from JSON, and its reader.

#include "core/json.hpp"

#include <cstdint>
#include <expected>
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

}  // namespace tarnwick::stream_deck
