#pragma once

// Text across the Win32 boundary (UTF-8 inside the program, UTF-16 at the
// API) and errors from GetLastError.

#include "core/error.hpp"
#include "platform/windows/system_message.hpp"

#include <windows.h>

#include <string>
#include <string_view>

namespace tarnwick::host::win32 {

[[nodiscard]] inline std::wstring wide(std::string_view text) { return platform::windows::to_wide(text); }
[[nodiscard]] inline std::string utf8(std::wstring_view text) { return platform::windows::to_utf8(text); }

// message, with the system's text for code as the cause.
[[nodiscard]] inline std::unexpected<Error> win32_error(std::string message, DWORD code) {
    Error error(std::move(message), platform::windows::system_message(code));
    error.code = std::error_code(static_cast<int>(code), std::system_category());
    return std::unexpected(std::move(error));
}

// message, with the calling thread's last error as the cause.
[[nodiscard]] inline std::unexpected<Error> last_error(std::string message) {
    return win32_error(std::move(message), ::GetLastError());
}

}  // namespace tarnwick::host::win32
