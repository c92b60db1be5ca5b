#pragma once

// Safe extraction of a ZIP archive (a file, or bytes in memory), with libzip. Every entry
// must stay inside the target folder: absolute names, drive letters, ".."
// components and links whose target is absolute or climbs with ".." are
// refused (zip-slip), and nothing is written outside the target. Each
// entry's size is checked against what was actually decompressed, and the
// entries' sizes together must fit extracted_limit and the free space of
// the target's file system before anything is written. Modes do not depend
// on the umask: files get the archive's permission bits masked to 0755
// (0644 without any), folders 0755. Errors keep the system's text in their
// message ("cannot write ...: No space left on device"). On an error the
// target may hold the entries written so far; the caller removes it.

#include "core/error.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace tarnwick::desktop::updater {

// The relative path an entry name stands for, or an error when the name
// would leave the target folder. Directory names end with "/".
[[nodiscard]] Result<std::filesystem::path> safe_entry_path(std::string_view name);

// What an archive may unpack to at most: a program folder is tens of MiB.
inline constexpr std::uint64_t extracted_limit = 2ull << 30;  // 2 GiB

// Extracts into target, an existing (normally empty) folder.
[[nodiscard]] Status extract_zip(const std::filesystem::path& archive_file, const std::filesystem::path& target);
[[nodiscard]] Status extract_zip(std::span<const std::uint8_t> archive, const std::filesystem::path& target);

}  // namespace tarnwick::desktop::updater
