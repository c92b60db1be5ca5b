#pragma once

// The data of the Windows hand-over message (WM_COPYDATA with tag 1542):
// UTF-8 text "cwd|arg0|arg1|..." followed by one zero byte. Copies of other
// versions speak this format, so it stays as it is even though an argument
// that contains "|" comes out as two.

#include "platform/launch.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::platform {

inline constexpr std::uintptr_t handover_tag = 1542;

// The message's bytes, the closing zero byte included.
[[nodiscard]] std::string encode_handover(const Launch& launch);

// Reads what a later copy sent: split at every "|", the first part the
// working folder and the rest the arguments. Everything from the first zero
// byte on is ignored (the sender's terminator); data without one is read
// whole.
[[nodiscard]] Launch decode_handover(std::string_view data);

}  // namespace tarnwick::platform
