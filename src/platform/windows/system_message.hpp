#pragma once

// The system's own text for a Windows error code, as UTF-8.

#include <windows.h>

#include <string>

namespace tarnwick::platform::windows {

// FormatMessageW's text without its closing line break; a text naming the
// code when the system has none. Some of the system's texts name what failed
// with an insert ("%1 is not a valid Win32 application."): each insert is
// replaced by subject (a path, a name) when the caller knows one, else by
// "the file". Works for HRESULTs of the Win32 facility too.
[[nodiscard]] std::string system_message(DWORD code, std::wstring_view subject = {});

// text with its insert sequences replaced as system_message does, and the
// escapes FormatMessageW leaves alone with FORMAT_MESSAGE_IGNORE_INSERTS
// (%n, %t, %%, ...) turned into what they stand for.
[[nodiscard]] std::wstring fill_inserts(std::wstring_view text, std::wstring_view subject);

// UTF-16 <-> UTF-8 for what crosses the Win32 boundary.
[[nodiscard]] std::string to_utf8(std::wstring_view text);
[[nodiscard]] std::wstring to_wide(std::string_view text);

}  // namespace tarnwick::platform::windows
