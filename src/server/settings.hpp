#pragma once

// Where the local endpoint listens: the settings, read from the environment
// once at start-up, and the sockets the server bound with them.

#include "core/error.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::server {

struct ServerSettings {
    std::string address;  // IPv4/IPv6 literal or host name; checked only when binding
    std::uint16_t port = 0;
    bool operator==(const ServerSettings&) const = default;
};

// One listening socket's local address (with port 0 in the settings, the
// port the system picked).
struct BoundAddress {
    std::string address;
    std::uint16_t port = 0;
};

inline constexpr std::string_view default_server_address = "127.0.0.1";
inline constexpr std::string_view default_server_port = "6969";

// Reads SERVER_ADDRESS and SERVER_PORT. A variable that is absent or not valid
// UTF-8 takes its default; the address is taken unchanged (not trimmed). The
// only error is an unreadable port: "Failed to parse server port: <reason>".
[[nodiscard]] Result<ServerSettings> load_server_settings();

// The port rule on its own: one leading "+" skipped, then ASCII digits only
// (leading zeros fine), at most 65535; the first fault from the left decides.
// The error is the bare reason ("invalid digit found in string").
[[nodiscard]] std::expected<std::uint16_t, std::string> parse_port(std::string_view text);

}  // namespace tarnwick::server
