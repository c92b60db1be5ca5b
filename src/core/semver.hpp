#pragma once

// Semantic versions (major.minor.patch, optional pre-release and build) with
// their precedence: pre-release versions order below their release, build
// metadata is ignored.

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre;  // dot-separated identifiers
    std::string build;

    [[nodiscard]] static std::expected<Version, std::string> parse(std::string_view text);
    [[nodiscard]] std::string to_string() const;

    friend std::strong_ordering operator<=>(const Version& a, const Version& b);
    friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }
};

}  // namespace tarnwick
