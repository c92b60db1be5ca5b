#include "platform/atomic_file.hpp"

#include "platform/linux/os_error.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>

namespace tarnwick::platform {
namespace {

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    [[nodiscard]] int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    // Closes now, reporting what close reports (a delayed write error).
    [[nodiscard]] OsStatus close() {
        if (::close(std::exchange(m_fd, -1)) != 0) return fail_errno();
        return {};
    }

private:
    int m_fd;
};

OsStatus write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            return fail_errno();
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return {};
}

// Renames temporary over file; the temporary name goes on failure.
OsStatus rename_over(const std::string& temporary, const std::filesystem::path& file) {
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        const auto failure = fail_errno();
        ::unlink(temporary.c_str());
        return failure;
    }
    return {};
}

// The written and flushed file fd, still without a name, linked beside file
// under a free name, and that name renamed over file.
OsStatus link_and_rename(Fd& fd, const std::filesystem::path& file) {
    const std::string source = "/proc/self/fd/" + std::to_string(fd.get());
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
        const std::string temporary = file.string() + ".tmp-" + std::to_string(random());
        if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            if (auto closed = fd.close(); !closed) {
                ::unlink(temporary.c_str());
                return closed;
            }
            return rename_over(temporary, file);
        }
        if (errno != EEXIST || attempt == 9) return fail_errno();
    }
}

// Where the folder cannot hold an unnamed file: a named temporary file from
// the start.
OsStatus write_named_and_rename(const std::filesystem::path& file, std::string_view bytes, mode_t mode) {
    std::string temporary = file.string() + ".tmp-XXXXXX";
    Fd fd(::mkostemp(temporary.data(), O_CLOEXEC));  // unique and private (0600)
    if (!fd) return fail_errno();
    OsStatus done = ::fchmod(fd.get(), mode) == 0 ? OsStatus{} : fail_errno();
    if (done) done = write_all(fd.get(), bytes);
    if (done && ::fsync(fd.get()) != 0) done = fail_errno();
    if (done) done = fd.close();
    if (!done) {
        ::unlink(temporary.c_str());
        return done;
    }
    return rename_over(temporary, file);
}

// The file's new contents on the disk under file's name: first as an
// unnamed file (O_TMPFILE), so that a process killed while it writes and
// flushes leaves nothing behind; it gets a name only for the rename.
OsStatus write_and_replace(const std::filesystem::path& folder, const std::filesystem::path& file,
                           std::string_view bytes, mode_t mode) {
    Fd fd(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (!fd) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return write_named_and_rename(file, bytes, mode);
        return fail_errno();
    }
    // open() applied the umask; the mode is meant whatever it is.
    if (::fchmod(fd.get(), mode) != 0) return fail_errno();
    if (auto written = write_all(fd.get(), bytes); !written) return written;
    if (::fsync(fd.get()) != 0) return fail_errno();
    if (auto linked = link_and_rename(fd, file); !linked) {
        // Without /proc the unnamed file cannot be linked.
        if (linked.error().value() == ENOENT) return write_named_and_rename(file, bytes, mode);
        return linked;
    }
    return {};
}

}  // namespace

OsStatus replace_file_atomically(const std::filesystem::path& file, std::string_view bytes, FileReaders readers) {
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    const mode_t mode = readers == FileReaders::everyone ? 0644 : 0600;
    if (auto replaced = write_and_replace(folder, file, bytes, mode); !replaced) return replaced;
    // The rename is an entry of the folder: flushing the folder makes it
    // last. File systems that cannot flush a folder say EINVAL; the file is
    // in place all the same.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return fail_errno();
    if (::fsync(dir.get()) != 0 && errno != EINVAL) return fail_errno();
    return {};
}

OsResult<std::optional<std::string>> read_file_bounded(const std::filesystem::path& file, std::size_t limit) {
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) return std::nullopt;
        return fail_errno();
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail_errno();
    if (!S_ISREG(st.st_mode)) return std::unexpected(std::error_code(EINVAL, std::system_category()));
    if (static_cast<std::uint64_t>(st.st_size) > limit)
        return std::unexpected(std::error_code(EFBIG, std::system_category()));
    std::string contents;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got == 0) return contents;
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail_errno();
        }
        contents.append(buffer, static_cast<std::size_t>(got));
        // The file may have grown since it was measured.
        if (contents.size() > limit) return std::unexpected(std::error_code(EFBIG, std::system_category()));
    }
}

}  // namespace tarnwick::platform
