#pragma once

// Native message and question boxes. UI thread; each runs a modal loop of
// its own until answered, so call them from the message loop (a posted
// task), never from inside a web view callback.

#include "core/error.hpp"
#include "host/window.hpp"

#include <windows.h>

#include <string>

namespace tarnwick::host::win32 {

enum class BoxIcon { information, warning, error };

// Yes/No, owned by owner (may be null). Closing the box counts as No.
[[nodiscard]] Result<Answer> ask_yes_no(HWND owner, const std::string& title, const std::string& text);

// One OK button, owned by owner (may be null).
Status show_message(HWND owner, const std::string& title, const std::string& text, BoxIcon icon);

}  // namespace tarnwick::host::win32
