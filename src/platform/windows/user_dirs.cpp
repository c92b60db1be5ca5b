/*
 * Resolves the state directory through the native file system's roaming directory and reports
 * autostart as unsupported.
 */
#include "platform/user_dirs.hpp"

namespace tarnwick::platform {

OsResult<std::filesystem::path> state_dir() { return native_file_system()->roaming_dir(); }

OsResult<std::filesystem::path> autostart_dir() {
    return std::unexpected(std::make_error_code(std::errc::function_not_supported));
}

}  // namespace tarnwick::platform
