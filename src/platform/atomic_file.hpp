#pragma once

// Small files written so that a crash at any moment leaves either the old
// contents or the new ones, never a torn or empty file, and read back with a
// bound on their size. One implementation per OS (linux/atomic_file.cpp,
// windows/atomic_file.cpp). Thread-safe: two writers of the same file do not
// share a temporary file, and the later rename wins.

#include "platform/file_system.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::platform {

// Writes bytes to a new temporary file in file's folder, flushes it to the
// disk, then renames it over file (Windows: MoveFileExW with
// MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH; Linux: rename, then the
// folder is flushed so the rename itself survives a power cut). On failure the
// temporary file is removed and file is left as it was. The folder must
// exist. A process killed before the rename leaves file as it was, and may
// leave the temporary file beside it: on Linux only in the moment between
// naming it and the rename (it is written unnamed, O_TMPFILE, where the file
// system can), on Windows from its creation on.
//
// Who may read the file, whatever the umask. Linux: owner 0600, everyone
// 0644 (a file another user's program must read, such as an autostart
// entry); the mode is set before the rename, so the file never has another.
// Windows: the file inherits its folder's access list either way.
enum class FileReaders { owner, everyone };
[[nodiscard]] OsStatus replace_file_atomically(const std::filesystem::path& file, std::string_view bytes,
                                               FileReaders readers = FileReaders::owner);

// The whole file, nothing when it does not exist, or an error. A file larger
// than limit bytes is refused before it is read (Linux: EFBIG, Windows:
// ERROR_FILE_TOO_LARGE).
[[nodiscard]] OsResult<std::optional<std::string>> read_file_bounded(const std::filesystem::path& file,
                                                                     std::size_t limit);

}  // namespace tarnwick::platform
