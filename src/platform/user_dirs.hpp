#pragma once

// Per-user folders that the desktop facilities keep their files in, one
// implementation per OS (linux/user_dirs.cpp, windows/user_dirs.cpp).
// Thread-safe; nothing is created here.

#include "platform/file_system.hpp"

#include <filesystem>

namespace tarnwick::platform {

// Where a program keeps what it remembers between runs of one user (window
// geometry). Windows: the known folder FOLDERID_RoamingAppData. Linux: a
// window's place is state, not configuration: $XDG_STATE_HOME when it is an
// absolute path, else $HOME/.local/state.
[[nodiscard]] OsResult<std::filesystem::path> state_dir();

// Where a program keeps its log files, which belong to this machine and do
// not roam with the user: Windows the known folder FOLDERID_LocalAppData,
// Linux state_dir() (logs are state too).
[[nodiscard]] OsResult<std::filesystem::path> log_base_dir();

// Where a program keeps large per-user data that belongs to this machine
// (the web view's profile and caches), which must not travel with a roaming
// profile. Windows: the known folder FOLDERID_LocalAppData (the roaming
// folder may be redirected to a network share on managed machines). Linux:
// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share.
[[nodiscard]] OsResult<std::filesystem::path> local_data_dir();

// Linux: the folder of per-user desktop entries that start at login,
// $XDG_CONFIG_HOME/autostart ($HOME/.config/autostart by default). Windows
// keeps its start-at-login entries in the registry and has no such folder.
[[nodiscard]] OsResult<std::filesystem::path> autostart_dir();

}  // namespace tarnwick::platform
