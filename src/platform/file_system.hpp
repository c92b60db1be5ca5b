#pragma once

// The file-system services the plug-in installer needs, one implementation per
// OS (linux/file_system.cpp, windows/file_system.cpp). Failures carry the
// operating system's error code; callers wrap it with their own message.
//
// Every method may be called from any thread; an implementation keeps no
// state between calls. Nothing here follows a link it was not asked to follow:
// listings report links as links and tree removal deletes links themselves.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

namespace tarnwick::platform {

template <class T>
using OsResult = std::expected<T, std::error_code>;
using OsStatus = std::expected<void, std::error_code>;

// One entry of a directory listing, typed by what the listing itself
// recorded (no further query per entry).
struct DirEntry {
    std::filesystem::path path;  // the listed folder joined with name
    std::filesystem::path name;
    // The listing's directory flag. On Windows a directory symbolic link or a
    // junction has it too.
    bool directory = false;
    // A symbolic link, or on Windows a name-surrogate reparse point (symbolic
    // link or junction).
    bool link = false;
};

// An open listing; entries come in the order the OS returns them, without
// "." and "..". Not thread-safe: one reader at a time.
class DirListing {
public:
    virtual ~DirListing() = default;
    // The next entry, nothing at the end, or the error of reading the entry.
    [[nodiscard]] virtual OsResult<std::optional<DirEntry>> next() = 0;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // The per-user roaming application-data folder. Windows: the known folder
    // FOLDERID_RoamingAppData. Linux: $XDG_CONFIG_HOME when it is an absolute
    // path, else $HOME/.config.
    [[nodiscard]] virtual OsResult<std::filesystem::path> roaming_dir() const = 0;

    // Succeeds exactly when the path exists and can be reached, following
    // links.
    [[nodiscard]] virtual OsStatus metadata(const std::filesystem::path& path) const = 0;

    // Removes a directory and everything below it. Links inside the tree are
    // removed themselves, never followed; a link given as the path is removed
    // itself. A path that is not a directory is an error (nothing is removed).
    // On failure the tree may be partly removed.
    [[nodiscard]] virtual OsStatus remove_tree(const std::filesystem::path& path) const = 0;

    // Creates the directory with all missing parents; an existing directory
    // is success. Linux: each directory made here is 0755, whatever the
    // umask.
    [[nodiscard]] virtual OsStatus create_dirs(const std::filesystem::path& path) const = 0;

    [[nodiscard]] virtual OsResult<std::unique_ptr<DirListing>> list_dir(const std::filesystem::path& path) const = 0;

    // Copies the contents and attributes (permissions; the modification time)
    // of a file, following a link given as source, and replaces an existing
    // destination file. A source that is not a file (or a link to one) is an
    // error.
    [[nodiscard]] virtual OsStatus copy_file(const std::filesystem::path& from,
                                             const std::filesystem::path& to) const = 0;
};

// The running OS's implementation.
[[nodiscard]] std::unique_ptr<FileSystem> native_file_system();

}  // namespace tarnwick::platform
