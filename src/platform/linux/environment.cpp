/*
 * Looks up an environment variable and returns its value only when it is valid UTF-8; otherwise
 * the caller sees nullopt, as for an unset variable.
 */
#include "platform/environment.hpp"

#include "core/utf8.hpp"

#include <cstdlib>

namespace tarnwick::platform {

std::optional<std::string> environment_variable(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    // utf8_sequence_length is inline: the platform library links no core code.
    const std::string_view bytes(value);
    // An empty value skips this loop and comes back as an empty string.
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = utf8_sequence_length(bytes.substr(at));
        if (length == 0) return std::nullopt;
        at += length;
    }
    return std::string(bytes);
}

}  // namespace tarnwick::platform
