#include "core/log_file.hpp"

#include <spdlog/common.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::log {
namespace {

constexpr mode_t folder_mode = 0700;
constexpr mode_t file_mode = 0600;

std::error_code last_error() { return {errno, std::generic_category()}; }

// Creates each missing folder of the path 0700; the last one, the log
// folder itself, is made 0700 also when it was there before.
Status make_folder(const std::filesystem::path& folder) {
    std::filesystem::path prefix;
    for (const auto& part : folder) {
        prefix /= part;
        if (::mkdir(prefix.c_str(), folder_mode) != 0 && errno != EEXIST)
            return fail("Failed to create the log folder " + prefix.string(), last_error());
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return fail("Failed to read the log folder " + folder.string(), last_error());
    if (!S_ISDIR(info.st_mode)) return fail("The log folder " + folder.string() + " is not a folder");
    if ((info.st_mode & 07777) != folder_mode && ::chmod(folder.c_str(), folder_mode) != 0)
        return fail("Failed to make the log folder " + folder.string() + " private", last_error());
    return {};
}

spdlog::file_event_handlers private_files() {
    spdlog::file_event_handlers handlers;
    // spdlog opens its files with fopen, whose mode is 0666 less the umask;
    // made first with 0600, a file keeps that mode when fopen opens it, at
    // start and after each rotation.
    handlers.before_open = [](const spdlog::filename_t& name) {
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, file_mode);
        if (fd >= 0) ::close(fd);
    };
    handlers.after_open = [](const spdlog::filename_t&, std::FILE* file) {
        const int fd = ::fileno(file);
        // A file from an older run may carry another mode; and the programs
        // this one starts (the web process, an installer) must not inherit it.
        ::fchmod(fd, file_mode);
        ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    };
    return handlers;
}

}  // namespace

Result<std::shared_ptr<spdlog::sinks::sink>> make_log_file_sink(const LogFile& file) {
    if (auto made = make_folder(file.folder); !made) return std::unexpected(made.error());
    try {
        return std::make_shared<spdlog::sinks::rotating_file_sink_mt>(file.path().string(), file.file_limit, file.kept,
                                                                      false, private_files());
    } catch (const std::exception& e) {
        return fail("Failed to open the log file " + file.path().string(), std::string(e.what()));
    }
}

}  // namespace tarnwick::log
