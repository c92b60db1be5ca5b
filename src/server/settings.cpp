#include "server/settings.hpp"

#include "core/ascii.hpp"
#include "platform/environment.hpp"

namespace tarnwick::server {
namespace {

std::string env_or(const char* name, std::string_view fallback) {
    // Unset and not valid Unicode alike take the default.
    return platform::environment_variable(name).value_or(std::string(fallback));
}

}  // namespace

std::expected<std::uint16_t, std::string> parse_port(std::string_view text) {
    if (text.empty()) return std::unexpected("cannot parse integer from empty string");
    if (text.front() == '+') text.remove_prefix(1);
    // A lone "+" counts as a bad digit, not as empty text.
    if (text.empty()) return std::unexpected("invalid digit found in string");
    std::uint32_t value = 0;
    for (char c : text) {
        if (!ascii::is_digit(c)) return std::unexpected("invalid digit found in string");
        // The digit that takes the value past the limit is the fault, even
        // when a non-digit follows it ("70000x" is too large).
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535) return std::unexpected("number too large to fit in target type");
    }
    return static_cast<std::uint16_t>(value);
}

Result<ServerSettings> load_server_settings() {
    ServerSettings settings;
    settings.address = env_or("SERVER_ADDRESS", default_server_address);
    auto port = parse_port(env_or("SERVER_PORT", default_server_port));
    if (!port) return fail("Failed to parse server port: " + port.error());
    settings.port = *port;
    return settings;
}

}  // namespace tarnwick::server
