#include "desktop/updater/linux/folder_swap.hpp"

#include "desktop/updater/os_failure.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <utility>

namespace tarnwick::desktop::updater::linux_install {
namespace {

namespace fs = std::filesystem;

std::error_code swap_errno() { return {errno, std::generic_category()}; }

bool exists(const char* path) { return ::access(path, F_OK) == 0; }

// The repair itself, with system calls only: it also runs in the forked
// watcher, where nothing else may be called.
bool repair(const char* dir, const char* fresh, const char* marker, const char* old) {
    if (exists(dir)) return false;
    if (exists(marker) && exists(fresh) && ::rename(fresh, dir) == 0) return true;
    return exists(old) && ::rename(old, dir) == 0;
}

// A child process that waits on one end of a socket pair. The parent sends
// one byte once the swap is whole (or undone); should the parent die first,
// the end closes without it and the child repairs the swap.
class SwapWatcher {
public:
    static Result<SwapWatcher> start(const fs::path& dir, const StagingNames& staging) {
        SwapWatcher watcher;
        // Everything the child uses is made before the fork.
        watcher.m_paths = {dir.string(), staging.fresh().string(), staging.marker().string(), staging.old().string()};
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return os_failure("cannot watch the swap of " + dir.string(), swap_errno());
        const pid_t child = ::fork();
        if (child < 0) {
            const auto error = swap_errno();
            ::close(ends[0]);
            ::close(ends[1]);
            return os_failure("cannot watch the swap of " + dir.string(), error);
        }
        if (child == 0) {
            ::close(ends[0]);
            // Its own session: a signal to this program's process group
            // (a terminal's Ctrl-C) does not end the watcher with it.
            ::setsid();
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);  // NOLINT(concurrency-mt-unsafe): the child has one thread
            char done = 0;
            ssize_t got = 0;
            while ((got = ::read(ends[1], &done, 1)) < 0 && errno == EINTR) {
            }
            if (got != 1) {
                const auto& p = watcher.m_paths;
                repair(p[0].c_str(), p[1].c_str(), p[2].c_str(), p[3].c_str());
            }
            ::_exit(0);
        }
        ::close(ends[1]);
        watcher.m_child = child;
        watcher.m_end = ends[0];
        return watcher;
    }

    SwapWatcher(SwapWatcher&& other) noexcept
        : m_paths(std::move(other.m_paths)),
          m_child(std::exchange(other.m_child, -1)),
          m_end(std::exchange(other.m_end, -1)) {}
    SwapWatcher& operator=(SwapWatcher&&) = delete;
    ~SwapWatcher() { finish(); }

    // The swap is whole or undone: the watcher ends without touching it.
    void finish() {
        if (m_end < 0) return;
        const char done = 1;
        (void)::send(m_end, &done, 1, MSG_NOSIGNAL);
        ::close(m_end);
        m_end = -1;
        while (::waitpid(m_child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }

private:
    SwapWatcher() = default;
    std::array<std::string, 4> m_paths;
    pid_t m_child = -1;
    int m_end = -1;
};

}  // namespace

bool is_staging_name(const fs::path& dir, const std::string& name) {
    const std::string base = "." + dir.filename().string();
    return name.starts_with(base + ".update-") || name.starts_with(base + ".old-");
}

Status swap_into_place(const fs::path& dir, const StagingNames& staging) {
    const fs::path fresh = staging.fresh();
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, dir.c_str(), RENAME_EXCHANGE) == 0) {
        // `new` holds the old copy now; its name says so from here on.
        (void)::rename(fresh.c_str(), staging.old().c_str());
        return {};
    }
    if (errno != EINVAL && errno != ENOSYS)
        return os_failure("cannot put the new version in place of " + dir.string(), swap_errno());

    auto watcher = SwapWatcher::start(dir, staging);
    if (!watcher) return std::unexpected(watcher.error());
    if (::rename(dir.c_str(), staging.old().c_str()) != 0)
        return os_failure("cannot move " + dir.string() + " aside", swap_errno());
    if (::rename(fresh.c_str(), dir.c_str()) != 0) {
        const auto error = swap_errno();
        (void)::rename(staging.old().c_str(), dir.c_str());
        return os_failure("cannot put the new version in place of " + dir.string(), error);
    }
    watcher->finish();
    return {};
}

bool repair_swap(const fs::path& dir, const StagingNames& staging) {
    return repair(dir.c_str(), staging.fresh().c_str(), staging.marker().c_str(), staging.old().c_str());
}

}  // namespace tarnwick::desktop::updater::linux_install
