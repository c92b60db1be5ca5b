#pragma once

// The window icon from the configuration's RGBA pixels. UI thread.

#include "core/error.hpp"

#include <windows.h>

#include <cstdint>
#include <span>

namespace tarnwick::host::win32 {

// An icon of size x size pixels (rgba: 8-bit RGBA rows, top row first). The
// caller destroys it with DestroyIcon.
[[nodiscard]] Result<HICON> make_icon(std::span<const std::uint8_t> rgba, std::uint32_t size);

}  // namespace tarnwick::host::win32
