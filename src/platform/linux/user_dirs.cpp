#include "platform/user_dirs.hpp"

#include <cstdlib>

namespace tarnwick::platform {
namespace {

// $name when it is an absolute path (relative values are invalid and
// ignored), else $HOME joined with fallback.
OsResult<std::filesystem::path> xdg_dir(const char* name, const char* fallback) {
    if (const char* value = std::getenv(name); value != nullptr && value[0] == '/') return std::filesystem::path(value);
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
        return std::filesystem::path(home) / fallback;
    return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
}

}  // namespace

OsResult<std::filesystem::path> state_dir() { return xdg_dir("XDG_STATE_HOME", ".local/state"); }

OsResult<std::filesystem::path> log_base_dir() { return state_dir(); }

OsResult<std::filesystem::path> local_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

OsResult<std::filesystem::path> autostart_dir() {
    auto config = xdg_dir("XDG_CONFIG_HOME", ".config");
    if (!config) return config;
    return *config / "autostart";
}

}  // namespace tarnwick::platform
