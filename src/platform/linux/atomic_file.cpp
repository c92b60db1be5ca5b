#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace tarnwick::platform {
namespace {

std::unexpected<std::error_code> fail_errno() { return std::unexpected(std::error_code(errno, std::system_category())); }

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

// Writes and flushes the temporary file, then renames it over file.
OsStatus write_and_rename(Fd& fd, const std::string& temporary, const std::filesystem::path& file,
                          std::string_view bytes) {
    if (auto written = write_all(fd.get(), bytes); !written) return written;
    if (::fsync(fd.get()) != 0) return fail_errno();
    if (auto closed = fd.close(); !closed) return closed;
    if (::rename(temporary.c_str(), file.c_str()) != 0) return fail_errno();
    return {};
}

}  // namespace

OsStatus replace_file_atomically(const std::filesystem::path& file, std::string_view bytes) {
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    // mkostemp makes the name unique and the file private (0600).
    std::string temporary = file.string() + ".XXXXXX";
    Fd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd) return fail_errno();
    if (auto done = write_and_rename(fd, temporary, file, bytes); !done) {
        ::unlink(temporary.c_str());
        return done;
    }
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
