#include "platform/file_system.hpp"

#include "platform/linux/make_dirs.hpp"
#include "platform/linux/os_error.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

namespace tarnwick::platform {

namespace {

// Owns one descriptor, with -1 for none; 0 is a valid descriptor, hence the tests for >= 0. A move
// leaves -1 behind, so two owners never close the same number.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&&) = delete;
    ~UniqueFd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] int release() { return std::exchange(m_fd, -1); }
    explicit operator bool() const { return m_fd >= 0; }

private:
    int m_fd;
};

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

bool is_dot(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

// readdir with its error reported: null at the end, errno set on failure.
OsResult<dirent*> read_entry(DIR* dir) {
    // readdir returns null both at the end and on failure, and leaves errno alone at the end.
    // Without this reset an older error would look like a failed read.
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (entry == nullptr && errno != 0) return fail_errno();
    return entry;
}

// The entry's type as the listing recorded it. Only file systems that record
// no type (DT_UNKNOWN) cost an lstat, which does not follow the link either.
unsigned char entry_type(int dir_fd, const dirent& entry) {
    if (entry.d_type != DT_UNKNOWN) return entry.d_type;
    struct stat st {};
    // A failed lookup, for example when the entry has just vanished, leaves the type unknown,
    // which callers treat as neither directory nor link.
    if (::fstatat(dir_fd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
    if (S_ISDIR(st.st_mode)) return DT_DIR;
    if (S_ISLNK(st.st_mode)) return DT_LNK;
    // Stands for everything else too, sockets and devices included, since callers only tell
    // directories and links apart.
    return DT_REG;
}

// Walks one directory, an entry per call, in the order the system gives. A link to a directory has
// link set and directory clear.
class LinuxListing final : public DirListing {
public:
    LinuxListing(std::filesystem::path dir_path, UniqueDir dir) : m_path(std::move(dir_path)), m_dir(std::move(dir)) {}

    OsResult<std::optional<DirEntry>> next() override {
        for (;;) {
            auto entry = read_entry(m_dir.get());
            if (!entry) return std::unexpected(entry.error());
            if (*entry == nullptr) return std::nullopt;
            if (is_dot((*entry)->d_name)) continue;
            const unsigned char type = entry_type(::dirfd(m_dir.get()), **entry);
            DirEntry out;
            // Copied because the entry's memory belongs to the stream and may be overwritten by
            // the next read.
            out.name = (*entry)->d_name;
            out.path = m_path / out.name;
            out.directory = type == DT_DIR;
            out.link = type == DT_LNK;
            return out;
        }
    }

private:
    std::filesystem::path m_path;
    UniqueDir m_dir;
};

// Empties the directory open as dir_fd, deleting links and never opening
// through one: every directory below is opened relative to its parent with
// O_NOFOLLOW, so a link swapped in mid-way cannot redirect the removal.
OsStatus remove_contents(int dir_fd) {
    // The stream takes over the descriptor it is given and closes it at the end. The duplicate
    // keeps dir_fd open for the caller and for the openat and unlinkat calls below.
    const int list_fd = ::dup(dir_fd);
    if (list_fd < 0) return fail_errno();
    UniqueDir dir(::fdopendir(list_fd));
    if (!dir) {
        // Taken before close, which may change errno. A failed fdopendir leaves list_fd with us to
        // close.
        const auto ec = last_error();
        ::close(list_fd);
        return std::unexpected(ec);
    }
    for (;;) {
        auto entry = read_entry(dir.get());
        if (!entry) return std::unexpected(entry.error());
        if (*entry == nullptr) return {};
        const char* name = (*entry)->d_name;
        if (is_dot(name)) continue;
        if (entry_type(dir_fd, **entry) == DT_DIR) {
            UniqueFd child(::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child) return fail_errno();
            // The first failure ends the whole removal, and what was deleted up to then stays
            // deleted. Each level of nesting holds two more descriptors open until it returns.
            if (auto emptied = remove_contents(child.get()); !emptied) return emptied;
            if (::unlinkat(dir_fd, name, AT_REMOVEDIR) != 0) return fail_errno();
        } else if (::unlinkat(dir_fd, name, 0) != 0) {
            return fail_errno();
        }
    }
}

OsStatus copy_contents(int in, int out) {
    // copy_file_range lets the kernel copy (or share extents) without a round
    // trip through user space; where the file systems cannot, read/write does.
    for (;;) {
        // Null offsets make the call use and advance both files' own positions, so each round goes
        // on where the last one stopped, and so does the read/write loop after a break.
        const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (copied == 0) return {};
        if (copied > 0) continue;
        if (errno == EINTR) continue;
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) break;
        return fail_errno();
    }
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got == 0) return {};
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail_errno();
        }
        // write may take fewer bytes than asked: if 65536 were read and 40000 written, the next
        // round sends the remaining 25536 from offset 40000.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer + done, static_cast<std::size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                return fail_errno();
            }
            done += put;
        }
    }
}

class LinuxFileSystem final : public FileSystem {
public:
    OsResult<std::filesystem::path> roaming_dir() const override {
        // Relative values of XDG_CONFIG_HOME are invalid and ignored.
        if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
            return std::filesystem::path(xdg);
        }
        // An empty HOME counts as unset, since joining it would give the relative path ".config".
        if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
            return std::filesystem::path(home) / ".config";
        }
        return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    }

    OsStatus metadata(const std::filesystem::path& path) const override {
        struct stat st {};
        // stat follows links, so a link whose target is gone fails here.
        if (::stat(path.c_str(), &st) != 0) return fail_errno();
        return {};
    }

    OsStatus remove_tree(const std::filesystem::path& path) const override {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return fail_errno();
        // A link given as the path is itself deleted and its target left alone. A plain file
        // passes this test but fails at the open below, because of O_DIRECTORY.
        if (S_ISLNK(st.st_mode)) {
            if (::unlink(path.c_str()) != 0) return fail_errno();
            return {};
        }
        UniqueFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!dir) return fail_errno();
        if (auto emptied = remove_contents(dir.get()); !emptied) return emptied;
        if (::rmdir(path.c_str()) != 0) return fail_errno();
        return {};
    }

    OsStatus create_dirs(const std::filesystem::path& path) const override {
        // Stream Deck reads and runs what lands here: readable by all, as a
        // program's folder is, but writable by the user alone whatever the
        // umask (with 000 another user could plant a program in it).
        return detail::make_dirs(path, 0755);
    }

    OsResult<std::unique_ptr<DirListing>> list_dir(const std::filesystem::path& path) const override {
        UniqueDir dir(::opendir(path.c_str()));
        if (!dir) return fail_errno();
        return std::make_unique<LinuxListing>(path, std::move(dir));
    }

    OsStatus copy_file(const std::filesystem::path& from, const std::filesystem::path& to) const override {
        UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
        if (!in) return fail_errno();
        struct stat st {};
        if (::fstat(in.get(), &st) != 0) return fail_errno();
        // Opening a directory for reading succeeds, so it has to be turned away here, before the
        // destination is created or truncated.
        if (S_ISDIR(st.st_mode)) return std::unexpected(std::error_code(EISDIR, std::system_category()));
        if (!S_ISREG(st.st_mode)) return std::unexpected(std::error_code(EINVAL, std::system_category()));
        // O_NOFOLLOW: a link standing at the destination is not written
        // through.
        UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777));
        if (!out) return fail_errno();
        if (auto copied = copy_contents(in.get(), out.get()); !copied) return copied;
        // The mode given to open is narrowed by the umask and ignored for an existing file. It is
        // set after the writes because they can clear the set-user-ID and set-group-ID bits.
        if (::fchmod(out.get(), st.st_mode & 07777) != 0) return fail_errno();
        // Leaves the access time alone and carries over the modification time, which has to follow
        // the copying since each write updates it.
        const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
        if (::futimens(out.get(), times) != 0) return fail_errno();
        // Some file systems report a failed write only at close. Releasing first keeps the
        // destructor from closing the number again.
        if (::close(out.release()) != 0) return fail_errno();
        return {};
    }
};

}  // namespace

std::unique_ptr<FileSystem> native_file_system() { return std::make_unique<LinuxFileSystem>(); }

}  // namespace tarnwick::platform
