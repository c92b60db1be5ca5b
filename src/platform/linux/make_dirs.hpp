#pragma once

// Folders made with an exact mode, for the Linux services that create them.

#include "platform/file_system.hpp"

#include <sys/types.h>

#include <filesystem>

namespace tarnwick::platform::detail {

// Creates the folder and its missing parents, each folder made here with
// exactly this mode (the umask does not narrow or widen it); folders that
// exist are left as they are. A part of the path that exists and is no
// folder (or link to one) is ENOTDIR.
[[nodiscard]] OsStatus make_dirs(const std::filesystem::path& folder, mode_t mode);

}  // namespace tarnwick::platform::detail
