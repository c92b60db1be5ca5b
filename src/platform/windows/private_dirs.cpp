#include "platform/private_dirs.hpp"

namespace tarnwick::platform {

OsStatus create_private_dirs(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected(ec);
    return {};
}

}  // namespace tarnwick::platform
