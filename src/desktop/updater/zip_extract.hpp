#pragma once

// Safe extraction of a ZIP archive held in memory, with libzip. Every entry
// must stay inside the target folder: absolute names, drive letters, ".."
// components and links whose target is absolute or climbs with ".." are
// refused (zip-slip), and nothing is written outside the target. Each
// entry's size is checked against what was actually decompressed. On an
// error the target may hold the entries written so far; the caller removes
// it.

#include "core/error.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace tarnwick::desktop::updater {

// The relative path an entry name stands for, or an error when the name
// would leave the target folder. Directory names end with "/".
[[nodiscard]] Result<std::filesystem::path> safe_entry_path(std::string_view name);

// Extracts into target, an existing (normally empty) folder.
[[nodiscard]] Status extract_zip(std::span<const std::uint8_t> archive, const std::filesystem::path& target);

}  // namespace tarnwick::desktop::updater
