#pragma once

// Windows only: starting a program from a command line, and waiting for
// it. The updater builds its command lines from argument vectors
// (desktop/updater/windows_plan.hpp).

#include "platform/windows/os_error.hpp"

#include <string>

namespace tarnwick::platform {

// Starts the command line's program (no application name: the first word
// is searched as CreateProcessW searches it) without waiting; hidden: no
// console window. The new process inherits no handles. Its process handle,
// or the OS error.
[[nodiscard]] std::expected<UniqueHandle, std::error_code> start_process(std::wstring command_line, bool hidden);

// Waits for the process to end and returns its exit code.
[[nodiscard]] std::expected<unsigned long, std::error_code> wait_for_exit(HANDLE process);

}  // namespace tarnwick::platform
