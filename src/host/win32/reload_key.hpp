#pragma once

// The keys that reload the page: F5 alone, or Ctrl+R (as in a browser).
// The web view offers them through AcceleratorKeyPressed; the notice of a
// page that keeps stopping takes them on its Reload button.

#include <windows.h>

namespace tarnwick::host::win32 {

[[nodiscard]] inline bool is_reload_key(UINT virtual_key, bool control, bool shift, bool alt) {
    if (virtual_key == VK_F5) return !control && !shift && !alt;
    return virtual_key == 'R' && control && !shift && !alt;
}

// The same for a key of this thread's input now (WM_KEYDOWN's wparam).
[[nodiscard]] inline bool is_reload_key_down(UINT virtual_key) {
    const auto down = [](int key) { return (::GetKeyState(key) & 0x8000) != 0; };
    return is_reload_key(virtual_key, down(VK_CONTROL), down(VK_SHIFT), down(VK_MENU));
}

}  // namespace tarnwick::host::win32
