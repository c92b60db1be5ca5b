/*
 * Reads a version by cutting it from the outside in: build metadata at the first plus, then the
 * pre-release at the first hyphen, then exactly three numbers. The first broken rule ends the
 * parse with a message instead of a Version. Ordering leans on what parse refuses: numeric
 * pre-release identifiers without leading zeros can be compared as text, so their length has no
 * limit.
 */
#include "core/semver.hpp"

#include "core/ascii.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace tarnwick {
namespace {

using ascii::is_digits;

bool is_identifier(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, [](char c) { return ascii::is_alnum(c) || c == '-'; });
}

std::expected<std::uint64_t, std::string> parse_number(std::string_view s, std::string_view what) {
    if (!is_digits(s))
        return std::unexpected("invalid " + std::string(what) + " version number `" + std::string(s) + "`");
    if (s.size() > 1 && s.front() == '0')
        return std::unexpected("invalid leading zero in " + std::string(what) + " version number");
    std::uint64_t value = 0;
    // The end pointer needs no check, because a string of digits is consumed whole.
    // 18446744073709551615 is the largest value accepted.
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{}) return std::unexpected("value of " + std::string(what) + " version number exceeds u64::MAX");
    return value;
}

// Empty pieces are kept, so "a..b" gives three parts and is_identifier can refuse the middle one;
// an empty input gives one empty part.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        auto end = s.find(sep, start);
        parts.push_back(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

}  // namespace

std::expected<Version, std::string> Version::parse(std::string_view text) {
    if (text.empty()) return std::unexpected("empty string, expected a semver version");
    Version v;
    std::string_view core = text;
    // Build metadata goes first, as it may hold hyphens: in "1.2.3+a-b" the hyphen must not start
    // a pre-release.
    if (auto plus = core.find('+'); plus != std::string_view::npos) {
        v.build = std::string(core.substr(plus + 1));
        core = core.substr(0, plus);
        for (auto id : split(v.build, '.'))
            if (!is_identifier(id)) return std::unexpected("invalid build metadata `" + v.build + "`");
    }
    std::string_view pre;
    if (auto dash = core.find('-'); dash != std::string_view::npos) {
        pre = core.substr(dash + 1);
        core = core.substr(0, dash);
        for (auto id : split(pre, '.')) {
            if (!is_identifier(id)) return std::unexpected("invalid pre-release identifier `" + std::string(pre) + "`");
            // Only all-digit identifiers are held to this: "rc.01" is refused, while "rc.0" and
            // "rc.0a" pass.
            if (is_digits(id) && id.size() > 1 && id.front() == '0')
                return std::unexpected("invalid leading zero in pre-release identifier");
            v.pre.emplace_back(id);
        }
    }
    auto parts = split(core, '.');
    if (parts.size() != 3)
        return std::unexpected("unexpected version format `" + std::string(text) + "`, expected major.minor.patch");
    static constexpr std::string_view names[] = {"major", "minor", "patch"};
    std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        auto n = parse_number(parts[i], names[i]);
        if (!n) return std::unexpected(n.error());
        *fields[i] = *n;
    }
    return v;
}

std::string Version::to_string() const {
    std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    for (std::size_t i = 0; i < pre.size(); ++i) s += (i == 0 ? "-" : ".") + pre[i];
    if (!build.empty()) s += "+" + build;
    return s;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
    if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
    // A release orders above its pre-releases.
    if (a.pre.empty() && b.pre.empty()) return std::strong_ordering::equal;
    if (a.pre.empty()) return std::strong_ordering::greater;
    if (b.pre.empty()) return std::strong_ordering::less;
    // Identifiers are compared in pairs until one differs: "rc.2" is below "rc.10" because 2 has
    // fewer digits than 10.
    for (std::size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
        const auto& x = a.pre[i];
        const auto& y = b.pre[i];
        bool xn = is_digits(x), yn = is_digits(y);
        if (xn && yn) {
            if (auto c = x.size() <=> y.size(); c != 0) return c;  // no leading zeros: longer is larger
            if (auto c = x <=> y; c != 0) return c;
        } else if (xn != yn) {
            // A numeric identifier orders below one with letters or a hyphen, so "1.0.0-1" comes
            // before "1.0.0-a".
            return xn ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto c = x <=> y; c != 0) {
            return c;
        }
    }
    // With the shared identifiers equal, the longer list is higher: "alpha" is below "alpha.1".
    return a.pre.size() <=> b.pre.size();
}

}  // namespace tarnwick
