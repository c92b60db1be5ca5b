#pragma once

// "process"/"relaunch" on every backend: starts the program again once this
// process has ended (platform/process.hpp), with the texts the page sees
// when that fails. For the backends' Desktop::relaunch; the caller then
// ends the process.

#include "core/error.hpp"

namespace tarnwick::host::builtins {

// Errors: "Failed to find the program file", "Failed to read the program's
// arguments", "Failed to start the program again".
[[nodiscard]] Status relaunch_program();

}  // namespace tarnwick::host::builtins
