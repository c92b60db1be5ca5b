#include "platform/open_file_limit.hpp"

#include <sys/resource.h>

#include <cerrno>
#include <fstream>

namespace tarnwick::platform {
namespace {

// The kernel's ceiling for RLIMIT_NOFILE: setrlimit refuses anything above
// it, an "unlimited" hard limit included.
rlim_t kernel_ceiling() {
    std::ifstream in("/proc/sys/fs/nr_open");
    unsigned long long value = 0;
    if (in >> value && value > 0) return static_cast<rlim_t>(value);
    return rlim_t{1024} * 1024;  // the kernel's default
}

}  // namespace

std::expected<OpenFileLimit, std::error_code> raise_open_file_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::unexpected(std::error_code(errno, std::system_category()));
    OpenFileLimit result{.before = limit.rlim_cur, .after = limit.rlim_cur};
    rlim_t wanted = limit.rlim_max;
    if (wanted == RLIM_INFINITY) wanted = kernel_ceiling();
    // Nothing to raise; this also keeps the call from lowering a soft limit that already exceeds
    // the ceiling.
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) return result;
    limit.rlim_cur = wanted;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::unexpected(std::error_code(errno, std::system_category()));
    // Set only once setrlimit has succeeded.
    result.after = wanted;
    return result;
}

}  // namespace tarnwick::platform
