#pragma once

// errno as the error value of this folder's results, for the Linux services
// that call the C library directly.

#include <cerrno>
#include <expected>
#include <system_error>

namespace tarnwick::platform {

[[nodiscard]] inline std::error_code last_error() { return {errno, std::system_category()}; }
[[nodiscard]] inline std::unexpected<std::error_code> fail_errno() { return std::unexpected(last_error()); }

}  // namespace tarnwick::platform
