#include "platform/executable_dir.hpp"

namespace tarnwick::platform {

OsResult<std::filesystem::path> executable_dir() {
    std::error_code ec;
    auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(ec);
    return program.parent_path();
}

}  // namespace tarnwick::platform
