#pragma once

// The system's own text for a Windows error code, as UTF-8.

#include <windows.h>

#include <string>

namespace tarnwick::platform::windows {

// FormatMessageW's text without its closing line break; a text naming the
// code when the system has none.
[[nodiscard]] std::string system_message(DWORD code);

// UTF-16 <-> UTF-8 for what crosses the Win32 boundary.
[[nodiscard]] std::string to_utf8(std::wstring_view text);
[[nodiscard]] std::wstring to_wide(std::string_view text);

}  // namespace tarnwick::platform::windows
