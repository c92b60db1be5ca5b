#pragma once

// The update check and the download, over an HttpClient.
//
// Check: each endpoint in order, GET with Accept: application/json. A
// transport failure or a non-2xx answer moves on to the next endpoint; 204
// means up to date at once; a manifest that does not read is remembered and
// the next endpoint is tried; a good one ends the loop. The release is
// offered when its version is above the current one under semantic-version
// precedence; only then is this platform's record read (another platform's
// record is never read, so a fault in it cannot fail this platform's check).

#include "desktop/updater/http_client.hpp"
#include "desktop/updater/manifest.hpp"
#include "desktop/updater/settings.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::desktop::updater {

// The updater's fixed User-Agent for downloads.
inline constexpr std::string_view updater_user_agent = "tarnwick-updater";

// What is read from the network at most. A manifest is a few hundred
// bytes; an archive holds one program folder or one installer.
inline constexpr std::uint64_t manifest_limit = 1ull << 20;   // 1 MiB
inline constexpr std::uint64_t archive_limit = 512ull << 20;  // 512 MiB

struct Update {
    ReleaseManifest manifest;
    PlatformRelease release;  // the record for this build's platform
};

// nullopt: up to date. Errors carry the page's texts ("Could not fetch a
// valid release JSON from the remote", the manifest's reading errors, the
// missing platform).
[[nodiscard]] Result<std::optional<Update>> check_for_update(HttpClient& http, const UpdaterSettings& settings);

// Called for each received chunk: its length and the declared total.
using ProgressHandler = std::function<void(std::size_t chunk_length, std::optional<std::uint64_t> content_length)>;

// Streams the archive into `file` (created; its folder is the install's
// private staging folder) and returns its size. The body may be at most
// archive_limit and at most the Content-Length it announced; a larger one
// ends the transfer. Errors: "Network error: ..." for a transport failure or
// a non-2xx status ("Network error: Download request failed with status:
// 404 Not Found"), the bounds, and a file that cannot be written (with the
// system's text). A partly written file is left for the caller's clean-up.
[[nodiscard]] Result<std::uint64_t> download_archive(HttpClient& http, const UpdaterSettings& settings,
                                                     const std::string& url, const std::filesystem::path& file,
                                                     const ProgressHandler& progress);

}  // namespace tarnwick::desktop::updater
