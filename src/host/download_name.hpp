#pragma once

// The file a download from the page is saved as. The name comes from the
// page or its server (a link's download attribute, Content-Disposition), so
// it is reduced to a plain file name, and it never replaces a file that is
// already there.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::host {

// Names tried before a download is refused for want of a free one.
inline constexpr int download_name_attempts = 1000;

// The suggested name's last path component (after any "/" or "\"), with
// control characters (C0, DEL, C1) replaced by "_"; "download" when nothing
// usable is left ("", ".", "..").
[[nodiscard]] std::string download_file_name(std::string_view suggested);

// folder / name when taken() says it is free, else the first free of
// "stem (1).ext", "stem (2).ext", ...; none after download_name_attempts
// names.
[[nodiscard]] std::optional<std::filesystem::path> unique_download_path(
    const std::filesystem::path& folder, const std::string& name,
    const std::function<bool(const std::filesystem::path&)>& taken);

}  // namespace tarnwick::host
