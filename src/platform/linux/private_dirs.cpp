#include "platform/private_dirs.hpp"

#include "platform/linux/make_dirs.hpp"
#include "platform/linux/os_error.hpp"

#include <sys/stat.h>

namespace tarnwick::platform {
namespace detail {

OsStatus make_dirs(const std::filesystem::path& folder, mode_t mode) {
    std::filesystem::path prefix;
    for (const auto& part : folder.lexically_normal()) {
        prefix /= part;
        if (part.empty() || part == prefix.root_path()) continue;
        if (::mkdir(prefix.c_str(), mode) == 0) {
            // mkdir applies the umask; the mode is meant whatever it is.
            if (::chmod(prefix.c_str(), mode) != 0) return fail_errno();
            continue;
        }
        if (errno != EEXIST) return fail_errno();
        struct stat st {};
        if (::stat(prefix.c_str(), &st) != 0) return fail_errno();
        if (!S_ISDIR(st.st_mode)) return std::unexpected(std::error_code(ENOTDIR, std::system_category()));
    }
    return {};
}

}  // namespace detail

OsStatus create_private_dirs(const std::filesystem::path& folder) { return detail::make_dirs(folder, 0700); }

}  // namespace tarnwick::platform
