#pragma once

// "process"/"relaunch" on every backend: starts a new copy of the program
// through the platform (platform::relaunch: on Linux the copy waits until
// this process has ended, on Windows it starts at once), with the texts the
// page sees when that fails. For the backends' Desktop::relaunch; the
// caller then ends this process.

#include "core/error.hpp"

namespace tarnwick::host::builtins {

// Errors: "Failed to find the program file", "Failed to read the program's
// arguments", "Failed to start the program again".
[[nodiscard]] Status relaunch_program();

}  // namespace tarnwick::host::builtins
