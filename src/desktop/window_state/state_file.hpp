#pragma once

// The state file ".window-state": every window's record, in a fixed binary
// layout that other versions of the program read and write too. All
// integers little-endian, no header, no padding:
//
//   u64 entry count
//   per entry: u64 label length, the UTF-8 label, f64 width, f64 height,
//              i32 left, i32 top, i32 previous left, i32 previous top,
//              u8 maximized, u8 visible, u8 decorated, u8 full screen (0 or 1)
//
// One entry for "main" is 8 + 4 + 36 bytes, the file 56.

#include "core/error.hpp"
#include "desktop/window_state/window_state.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick::desktop::window_state {

inline constexpr std::string_view state_file_name = ".window-state";
// The smallest entry: an empty label and the 36 bytes of the record.
inline constexpr std::size_t min_entry_size = 8 + 36;
// No file of ours comes near this; a larger one is not read at all.
inline constexpr std::size_t state_file_limit = 1 << 20;

[[nodiscard]] std::string encode_state_file(const StateMap& states);

// Strict: a truncated file, a boolean byte other than 0 or 1, a label that is
// not UTF-8, a count or length larger than the rest of the file could hold,
// or bytes after the last entry make the whole file unreadable (nothing is
// allocated for a count the bytes cannot back). A label met twice keeps its
// later record.
[[nodiscard]] Result<StateMap> decode_state_file(std::string_view bytes);

}  // namespace tarnwick::desktop::window_state
