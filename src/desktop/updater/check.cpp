#include "desktop/updater/check.hpp"

#include "core/log.hpp"
#include "desktop/updater/log_target.hpp"
#include "desktop/updater/os_failure.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>

namespace tarnwick::desktop::updater {

Result<std::optional<Update>> check_for_update(HttpClient& http, const UpdaterSettings& settings) {
    std::optional<ReleaseManifest> manifest;
    std::optional<Error> last_error;
    for (const auto& endpoint : settings.endpoints) {
        HttpRequest request{
            .url = expand_endpoint(endpoint, settings.current_version, settings.platform),
            .headers = {{"Accept", "application/json"}},
            .stall_timeout = settings.stall_timeout,
        };
        std::string body;
        std::optional<Error> too_large;
        const auto refuse = [&] {
            too_large = Error("the update manifest is larger than " + mib(manifest_limit));
            return std::unexpected(*too_large);
        };
        auto response = http.get(
            request,
            [&](const HttpResponse& head) -> Status {
                if (head.content_length && *head.content_length > manifest_limit) return refuse();
                return {};
            },
            [&](std::span<const std::uint8_t> chunk) -> Status {
                if (chunk.size() > manifest_limit - body.size()) return refuse();
                body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
                return {};
            });
        if (too_large) {
            // Read up to the bound and no further: a manifest that breaks
            // the rules, remembered like one that does not read.
            log::warn(log_target, "update endpoint {}: {}", request.url, too_large->message);
            last_error = std::move(*too_large);
            continue;
        }
        if (!response) {
            log::warn(log_target, "update endpoint {} failed: {}", request.url, response.error().chain());
            continue;
        }
        if (!response->success()) {
            log::warn(log_target, "update endpoint {} answered {}", request.url, status_text(response->status));
            continue;
        }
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
        last_error.reset();
        break;
    }
    if (last_error) return std::unexpected(*last_error);
    if (!manifest) return fail("Could not fetch a valid release JSON from the remote");

    // The version first: a release that is not newer needs no record for
    // this platform.
    auto current = Version::parse(settings.current_version);
    if (!current) return fail("the current version " + settings.current_version + " is not a semantic version");
    if (!(manifest->version > *current)) return std::optional<Update>();

    auto release = manifest->release_for(settings.platform.key());
    if (!release) return std::unexpected(release.error());
    return std::optional<Update>(Update{std::move(*manifest), std::move(*release)});
}

Result<std::uint64_t> download_archive(HttpClient& http, const UpdaterSettings& settings, const std::string& url,
                                       const std::filesystem::path& file, const ProgressHandler& progress) {
    HttpRequest request{
        .url = url,
        .headers = {{"Accept", "application/octet-stream"}, {"User-Agent", std::string(updater_user_agent)}},
        .stall_timeout = settings.stall_timeout,
    };
    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(file.string().c_str(), "wb"));
    if (!out) return errno_failure("cannot write the update archive to " + file.string());

    std::uint64_t received = 0;
    std::uint64_t bound = archive_limit;
    std::optional<std::uint64_t> declared;
    std::optional<Error> refused;  // the bounds or the file, not the network
    const auto refuse = [&](Error error) {
        refused = std::move(error);
        return std::unexpected(*refused);
    };
    auto response = http.get(
        request,
        [&](const HttpResponse& head) -> Status {
            declared = head.content_length;
            if (declared && *declared > archive_limit)
                return refuse(Error("the update archive is larger than " + mib(archive_limit)));
            if (declared) bound = *declared;
            return {};
        },
        [&](std::span<const std::uint8_t> chunk) -> Status {
            if (chunk.size() > bound - received)
                return refuse(Error(declared ? "the update archive is longer than the " + std::to_string(*declared) +
                                                   " bytes its Content-Length announced"
                                             : "the update archive is larger than " + mib(archive_limit)));
            if (std::fwrite(chunk.data(), 1, chunk.size(), out.get()) != chunk.size()) {
                const std::error_code code(errno, std::generic_category());
                return refuse(
                    Error("cannot write the update archive to " + file.string() + ": " + code.message(), code));
            }
            received += chunk.size();
            if (progress) progress(chunk.size(), declared);
            return {};
        });
    if (refused) return std::unexpected(std::move(*refused));
    if (!response) return fail("Network error: " + response.error().message);
    if (!response->success())
        return fail("Network error: Download request failed with status: " + status_text(response->status));
    // What the C library still holds goes to the disk now, where a full disk
    // shows.
    if (std::fflush(out.get()) != 0 || std::fclose(out.release()) != 0)
        return errno_failure("cannot write the update archive to " + file.string());
    return received;
}

}  // namespace tarnwick::desktop::updater
