/*
 * Finds the running program's file by reading the /proc/self/exe link and derives its folder from
 * that, passing on a failed read's error code.
 */
#include "platform/executable_dir.hpp"

namespace tarnwick::platform {

OsResult<std::filesystem::path> executable_path() {
    std::error_code ec;
    auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(ec);
    return program;
}

OsResult<std::filesystem::path> executable_dir() {
    auto program = executable_path();
    if (!program) return program;
    return program->parent_path();
}

}  // namespace tarnwick::platform
