#pragma once

// The release manifest that the update endpoint answers with, read by the
// updater's rules: "version" (or "name") with leading "v"s removed must be a
// semantic version; "pub_date" must be RFC 3339; "platforms" selects the
// static form, otherwise the top-level "url"/"signature" (dynamic form).
// Members of the wrong JSON type are refused with the type names string,
// number, boolean, object, array and null. Unknown members are ignored.

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/semver.hpp"
#include "desktop/updater/platform_release.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::desktop::updater {

struct ReleaseManifest {
    Version version;
    std::string notes;
    std::optional<std::string> pub_date;  // as written, once it has parsed
    // Static form: the `platforms` object as it came, each record read only
    // when it is asked for. Dynamic form: nullopt, and `dynamic` holds the
    // top-level members.
    std::optional<json::object> platforms;
    PlatformRelease dynamic;

    // The record for this platform key ("linux-x86_64", "windows-x86_64"),
    // read now: the errors of a missing or malformed record name the
    // platform.
    [[nodiscard]] Result<PlatformRelease> release_for(std::string_view platform_key) const;
};

// Errors carry the exact texts the page is shown.
[[nodiscard]] Result<ReleaseManifest> read_manifest(const json::value& document);

// "string", "number", "boolean", "object", "array" or "null".
[[nodiscard]] std::string_view json_type_name(const json::value& value);

// Checks an RFC 3339 date-time ("2024-05-01T12:00:00Z", "...+02:00",
// fractions of a second allowed); the error is the reason.
[[nodiscard]] Status check_rfc3339(std::string_view text);

}  // namespace tarnwick::desktop::updater
