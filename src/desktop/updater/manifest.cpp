#include "desktop/updater/manifest.hpp"

#include <boost/url/parse.hpp>

#include <array>
#include <charconv>

namespace tarnwick::desktop::updater {
namespace {

std::unexpected<Error> type_error(std::string_view member, std::string_view expected, const json::value& found) {
    return fail("the updater response field `" + std::string(member) + "` type is invalid, expected " +
                std::string(expected) + " but found " + std::string(json_type_name(found)));
}

// An optional member: absent and null both mean "not given".
const json::value* member(const json::object& object, std::string_view name) {
    const auto* value = object.if_contains(name);
    return value && !value->is_null() ? value : nullptr;
}

// Has three results: an error for a wrong type, an empty optional for a member that is absent or
// null, and otherwise a copy of the text. Callers therefore test `!x` for the error first and
// `!*x` for the missing value second.
Result<std::optional<std::string>> optional_string(const json::object& object, std::string_view name) {
    const auto* value = member(object, name);
    if (!value) return std::optional<std::string>();
    if (!value->is_string()) return type_error(name, "string", *value);
    return std::optional<std::string>(std::string(value->get_string()));
}

Result<bool> optional_bool(const json::object& object, std::string_view name) {
    const auto* value = member(object, name);
    // A flag that is not given counts as false, so callers cannot tell it from an explicit false.
    if (!value) return false;
    if (!value->is_bool()) return type_error(name, "boolean", *value);
    return value->get_bool();
}

Status check_url(std::string_view text, std::string_view platform = {}) {
    auto parsed = boost::urls::parse_absolute_uri(text);
    if (!parsed)
        return fail("invalid value for `url`" +
                    (platform.empty() ? std::string() : " of platform `" + std::string(platform) + "`") + ": " +
                    parsed.error().message());
    return {};
}

// The platform record of the static form.
Result<PlatformRelease> read_platform(std::string_view key, const json::value& value) {
    if (!value.is_object()) return type_error(key, "object", value);
    const auto& object = value.get_object();
    PlatformRelease release;
    auto url = optional_string(object, "url");
    if (!url) return std::unexpected(url.error());
    if (!*url) return fail("missing field `url` for platform `" + std::string(key) + "`");
    if (auto ok = check_url(**url, key); !ok) return std::unexpected(ok.error());
    auto signature = optional_string(object, "signature");
    if (!signature) return std::unexpected(signature.error());
    if (!*signature) return fail("missing field `signature` for platform `" + std::string(key) + "`");
    auto elevated = optional_bool(object, "with_elevated_task");
    if (!elevated) return std::unexpected(elevated.error());
    return PlatformRelease{std::move(**url), std::move(**signature), *elevated};
}

// Reads exactly `count` digits at text[pos].
std::optional<int> digits(std::string_view text, std::size_t pos, std::size_t count) {
    // Checked before any character is read, so text that is too short gives nullopt. Callers rely
    // on this: a successful read proves that the text reaches at least to pos + count.
    if (pos + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// 2024 and 2000 are leap years; 1900 is not, being divisible by 100 but not by 400.
bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

std::string_view json_type_name(const json::value& value) {
    switch (value.kind()) {
        case json::kind::string: return "string";
        // JSON has a single number type, so the three ways the library stores one share a name.
        case json::kind::int64:
        case json::kind::uint64:
        case json::kind::double_: return "number";
        case json::kind::bool_: return "boolean";
        case json::kind::object: return "object";
        case json::kind::array: return "array";
        case json::kind::null: return "null";
    }
    // Reached only for a kind outside the enumeration; every listed kind has returned above.
    return "null";
}

Status check_rfc3339(std::string_view text) {
    // full-date "T" partial-time time-offset
    auto year = digits(text, 0, 4);
    auto month = digits(text, 5, 2);
    auto day = digits(text, 8, 2);
    // The order of these tests matters: once `day` has been read the text has at least 10
    // characters, so text[4] and text[7] exist.
    if (!year || !month || !day || text[4] != '-' || text[7] != '-') return fail("the date is not YYYY-MM-DD");
    if (*month < 1 || *month > 12) return fail("the month is out of range");
    static constexpr std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // For February 2024 this gives 28 + 1 = 29; for February 2023 it stays 28.
    const int last_day = days[*month - 1] + (*month == 2 && is_leap(*year) ? 1 : 0);
    if (*day < 1 || *day > last_day) return fail("the day is out of range");
    if (text.size() < 11 || (text[10] != 'T' && text[10] != 't')) return fail("the date is not followed by a time");
    auto hour = digits(text, 11, 2);
    auto minute = digits(text, 14, 2);
    auto second = digits(text, 17, 2);
    if (!hour || !minute || !second || text.size() < 19 || text[13] != ':' || text[16] != ':')
        return fail("the time is not hh:mm:ss");
    // Second 60 is allowed because RFC 3339 permits leap seconds; whether one really occurred at
    // that time is not checked.
    if (*hour > 23 || *minute > 59 || *second > 60) return fail("the time is out of range");
    // The length of "YYYY-MM-DDThh:mm:ss"; what may follow is a fraction and then the offset,
    // which is required.
    std::size_t pos = 19;
    if (pos < text.size() && text[pos] == '.') {
        const std::size_t start = ++pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
        if (pos == start) return fail("the fraction of a second has no digits");
    }
    if (pos >= text.size()) return fail("the time has no offset");
    if (text[pos] == 'Z' || text[pos] == 'z') {
        ++pos;
    } else if (text[pos] == '+' || text[pos] == '-') {
        auto off_hour = digits(text, pos + 1, 2);
        auto off_minute = digits(text, pos + 4, 2);
        // As above, a successful read of the minutes proves that text[pos + 3] exists.
        if (!off_hour || !off_minute || text[pos + 3] != ':') return fail("the offset is not +hh:mm or -hh:mm");
        if (*off_hour > 23 || *off_minute > 59) return fail("the offset is out of range");
        // Sign, two digits, colon, two digits. In "2024-05-01T12:00:00+02:00" this moves pos from
        // 19 to 25, the end of the text.
        pos += 6;
    } else {
        return fail("the time has no offset");
    }
    if (pos != text.size()) return fail("unexpected text after the offset");
    return {};
}

Result<ReleaseManifest> read_manifest(const json::value& document) {
    if (!document.is_object())
        return fail("the updater response is not a JSON object but a " + std::string(json_type_name(document)));
    const auto& object = document.get_object();
    ReleaseManifest manifest;

    // "version" wins over "name" when both are there.
    const char* version_key = object.contains("version") ? "version" : "name";
    const auto* version = object.if_contains(version_key);
    if (!version) return fail("missing field `version`");
    if (!version->is_string()) return type_error(version_key, "string", *version);
    std::string_view text = version->get_string();
    while (text.starts_with('v')) text.remove_prefix(1);
    auto parsed = Version::parse(text);
    if (!parsed) return fail("Unable to extract the new version: " + parsed.error());
    manifest.version = std::move(*parsed);

    auto notes = optional_string(object, "notes");
    if (!notes) return std::unexpected(notes.error());
    manifest.notes = notes->value_or("");

    auto pub_date = optional_string(object, "pub_date");
    if (!pub_date) return std::unexpected(pub_date.error());
    if (*pub_date) {
        if (auto ok = check_rfc3339(**pub_date); !ok)
            return fail("invalid value for `pub_date`: " + ok.error().message);
        manifest.pub_date = std::move(*pub_date);
    }

    if (const auto* platforms = member(object, "platforms")) {
        if (!platforms->is_object()) return type_error("platforms", "object", *platforms);
        manifest.platforms = platforms->get_object();
        return manifest;
    }

    auto url = optional_string(object, "url");
    if (!url) return std::unexpected(url.error());
    if (!*url) return fail("the `url` field was not set on the updater response");
    if (auto ok = check_url(**url); !ok) return std::unexpected(ok.error());
    auto signature = optional_string(object, "signature");
    if (!signature) return std::unexpected(signature.error());
    if (!*signature) return fail("the `signature` field was not set on the updater response");
    auto elevated = optional_bool(object, "with_elevated_task");
    if (!elevated) return std::unexpected(elevated.error());
    manifest.dynamic = {std::move(**url), std::move(**signature), *elevated};
    return manifest;
}

Result<PlatformRelease> ReleaseManifest::release_for(std::string_view platform_key) const {
    if (!platforms) return dynamic;
    const auto* record = platforms->if_contains(platform_key);
    if (!record)
        return fail("the platform `" + std::string(platform_key) +
                    "` was not found on the response `platforms` object");
    return read_platform(platform_key, *record);
}

}  // namespace tarnwick::desktop::updater
