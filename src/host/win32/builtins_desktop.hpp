#pragma once

// The desktop operations of the built-in page services on Windows: message
// and question boxes (MessageBoxW, shown from the message loop), global
// shortcuts (RegisterHotKey), links handed to the shell's default handler
// (ShellExecuteW), starting the program again, and the apps' colour mode.
// UI thread only, as host/builtins/desktop.hpp says.

#include "host/builtins/desktop.hpp"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tarnwick::host::win32 {

// Safe to call before the application exists: windows are made on first
// use.
[[nodiscard]] std::shared_ptr<builtins::Desktop> make_builtins_desktop();

// The virtual-key code of a shortcut key (host/builtins/shortcut.hpp
// names), and the RegisterHotKey modifiers of its modifier bits.
[[nodiscard]] std::optional<UINT> virtual_key(const std::string& key);
[[nodiscard]] UINT hotkey_modifiers(std::uint8_t modifiers);

}  // namespace tarnwick::host::win32
