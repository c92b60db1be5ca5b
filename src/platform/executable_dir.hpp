#pragma once

// The folder that holds the running program: the application's resource
// directory, beside which an installation places the program's resources.
// Thread-safe.

#include <filesystem>

#include "platform/file_system.hpp"

namespace tarnwick::platform {

// Linux: the folder of /proc/self/exe's target. Windows: the folder of the
// module file name of the process.
[[nodiscard]] OsResult<std::filesystem::path> executable_dir();

// The running program's own file, as an absolute path: what a start at login
// runs.
[[nodiscard]] OsResult<std::filesystem::path> executable_path();

}  // namespace tarnwick::platform
