#pragma once

// The named arguments of the facilities' page commands, read with the same
// texts as the program's own commands: "invalid args `flags` for command
// `save_window_state`: ..." followed by what was wrong.

#include "core/error.hpp"
#include "host/invoke.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::desktop {

[[nodiscard]] Result<std::uint32_t> u32_arg(const host::Invocation& call, std::string_view key);
[[nodiscard]] Result<std::string> text_arg(const host::Invocation& call, std::string_view key);

}  // namespace tarnwick::desktop
