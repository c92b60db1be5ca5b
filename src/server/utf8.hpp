#pragma once

// UTF-8 checks for text that arrives from outside: environment values, query
// strings and request bodies.

#include <string>
#include <string_view>

namespace tarnwick::server::detail {

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// The bytes with every ill-formed sequence replaced by U+FFFD, so that the
// result can go into a JSON string.
[[nodiscard]] std::string to_utf8_lossy(std::string_view bytes);

}  // namespace tarnwick::server::detail
