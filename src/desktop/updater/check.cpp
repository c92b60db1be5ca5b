/*
 * Finds a release to offer and fetches its archive, both through the HttpClient passed in. The
 * check tries the endpoints until one gives a readable manifest or answers 204, then picks the
 * platform's record and compares versions. The download is a separate call that takes a URL and
 * collects the body in memory. Neither keeps state between calls.
 */
#include "desktop/updater/check.hpp"

#include "core/log.hpp"
#include "desktop/updater/log_target.hpp"

namespace tarnwick::desktop::updater {

Result<std::optional<Update>> check_for_update(HttpClient& http, const UpdaterSettings& settings) {
    std::optional<ReleaseManifest> manifest;
    // Holds only manifest reading errors. Transport failures, bad statuses and bodies that are not
    // JSON are logged and leave it as it was.
    std::optional<Error> last_error;
    for (const auto& endpoint : settings.endpoints) {
        HttpRequest request{
            .url = expand_endpoint(endpoint, settings.current_version, settings.platform),
            .headers = {{"Accept", "application/json"}},
            .stall_timeout = settings.stall_timeout,
        };
        // Made anew for each endpoint, so a partial body from a failed transfer cannot run into
        // the next answer.
        std::string body;
        auto response = http.get(request, {}, [&body](std::span<const std::uint8_t> chunk) {
            body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
        });
        if (!response) {
            log::warn(log_target, "update endpoint {} failed: {}", request.url, response.error().chain());
            continue;
        }
        if (!response->success()) {
            log::warn(log_target, "update endpoint {} answered {}", request.url, status_text(response->status));
            continue;
        }
        // Tested before parsing, because a 204 has no body and would otherwise count as no JSON.
        // It also ends the check with success when an earlier endpoint's manifest was unreadable.
        if (response->status == 204) return std::optional<Update>();

        // A body that is not JSON is no answer at all, like a failed request;
        // a JSON manifest that breaks the rules is remembered.
        boost::system::error_code ec;
        json::value document = json::parse(body, ec);
        if (ec) {
            log::warn(log_target, "update endpoint {} answered no JSON: {}", request.url, ec.message());
            continue;
        }
        auto read = read_manifest(document);
        if (!read) {
            log::warn(log_target, "update endpoint {}: {}", request.url, read.error().message);
            last_error = read.error();
            continue;
        }
        manifest = std::move(*read);
        // A good manifest cancels the error of an earlier endpoint; without this the check below
        // would still fail.
        last_error.reset();
        break;
    }
    // If the first endpoint sends a broken manifest and the second cannot be reached, the first
    // one's reading error is returned, not the general text below.
    if (last_error) return std::unexpected(*last_error);
    if (!manifest) return fail("Could not fetch a valid release JSON from the remote");

    // Looked up before the versions are compared, so a manifest without this platform is an error
    // even when its version is not newer.
    auto release = manifest->release_for(settings.platform.key());
    if (!release) return std::unexpected(release.error());

    auto current = Version::parse(settings.current_version);
    if (!current) return fail("the current version " + settings.current_version + " is not a semantic version");
    // Strictly newer only: an equal or older version counts as up to date.
    if (!(manifest->version > *current)) return std::optional<Update>();
    return std::optional<Update>(Update{std::move(*manifest), std::move(*release)});
}

Result<std::vector<std::uint8_t>> download_archive(HttpClient& http, const UpdaterSettings& settings,
                                                   const std::string& url, const ProgressHandler& progress) {
    HttpRequest request{
        .url = url,
        .headers = {{"Accept", "application/octet-stream"}, {"User-Agent", std::string(updater_user_agent)}},
        .stall_timeout = settings.stall_timeout,
    };
    std::vector<std::uint8_t> body;
    std::optional<std::uint64_t> declared;
    auto response = http.get(
        request,
        [&](const HttpResponse& head) {
            declared = head.content_length;
            // The declared size is only a hint; a lying server cannot make
            // us reserve more than a sane archive needs.
            constexpr std::uint64_t reserve_limit = 512ull << 20;
            // The limit is 536870912 bytes. A larger or absent length only skips the reservation;
            // the body then grows as chunks arrive.
            if (declared && *declared <= reserve_limit) body.reserve(static_cast<std::size_t>(*declared));
        },
        [&](std::span<const std::uint8_t> chunk) {
            body.insert(body.end(), chunk.begin(), chunk.end());
            // Passes this chunk's length, not a running total, so the handler must add the lengths
            // up itself.
            if (progress) progress(chunk.size(), declared);
        });
    if (!response) return fail("Network error: " + response.error().message);
    if (!response->success())
        return fail("Network error: Download request failed with status: " + status_text(response->status));
    return body;
}

}  // namespace tarnwick::desktop::updater
