#pragma once

// The folders of the user's own state and settings (the window state, the
// autostart entries), made so that no other user can write into them or
// read them, whatever umask the program was started with: a desktop or a
// script may start it with 000, and a folder made with 0777 & ~umask was
// then world-writable. One implementation per OS.

#include "platform/file_system.hpp"

#include <filesystem>

namespace tarnwick::platform {

// Creates the folder and its missing parents; an existing folder is
// success and is left as it is. Linux: each folder made here gets mode 0700,
// as the XDG base-directory rules ask for the folders of per-user data.
// Windows: a folder under the user's profile inherits the profile's access
// list, which admits the user alone.
[[nodiscard]] OsStatus create_private_dirs(const std::filesystem::path& folder);

}  // namespace tarnwick::platform
