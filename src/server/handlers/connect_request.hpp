#pragma once

// The body of POST /streamdeck/connect and its reader. The reader's messages
// reach the plug-in in the 400 answer, so they follow the same style as the
// records reader of the events route: the message, then " at line L column
// C" (column in bytes, counting the last byte read).

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::server::handlers {

struct ConnectRequest {
    std::optional<std::string> port;  // text on the wire, never a number
    std::optional<std::string> plugin_id;
    bool operator==(const ConnectRequest&) const = default;
};

// Accepts an object with "port" and "plugin_id" (missing or null: absent;
// other members skipped; a member twice is an error) or a two-element array
// in that order. The text must hold exactly one JSON value.
[[nodiscard]] std::expected<ConnectRequest, std::string> read_connect_request(std::string_view text);

}  // namespace tarnwick::server::handlers
