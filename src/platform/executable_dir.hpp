#pragma once

// The running program's file, and the folder that holds it: the
// application's resource directory, beside which an installation places the
// program's resources. Thread-safe.

#include <filesystem>

#include "platform/file_system.hpp"

namespace tarnwick::platform {

// The running program's own file, as an absolute path (what a relaunch or a
// start at login runs). Linux: /proc/self/exe's target (with " (deleted)"
// after it when the file has been replaced since the start). Windows: the
// module file name of the process.
[[nodiscard]] OsResult<std::filesystem::path> executable_path();

// The folder of executable_path().
[[nodiscard]] OsResult<std::filesystem::path> executable_dir();

}  // namespace tarnwick::platform
