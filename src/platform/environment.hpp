#pragma once

// The process environment as text, one implementation per OS
// (linux/environment.cpp, windows/environment.cpp). Thread-safe while
// nothing changes the environment.

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::platform {

// The variable's value as UTF-8; nothing when it is not set, and nothing
// when its value is not valid Unicode. Linux: the value's bytes, which must
// be UTF-8. Windows: the UTF-16 value (GetEnvironmentVariableW, not the
// code-page copy getenv gives), which must have no unpaired surrogate. An
// empty value is a value.
[[nodiscard]] std::optional<std::string> environment_variable(std::string_view name);

}  // namespace tarnwick::platform
