/*
 * Checks and repairs UTF-8 one sequence at a time. Both public functions walk the input with
 * sequence_length, whose 0 means failure to one and a replacement character to the other.
 */
#include "server/utf8.hpp"

#include <cstddef>
#include <cstdint>

namespace tarnwick::server::detail {
namespace {

// Length of the well-formed sequence at the start of s, or 0 when it is
// ill-formed (Unicode's table 3-7 of well-formed byte sequences).
std::size_t sequence_length(std::string_view s) {
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    // Reads the first byte unchecked, so s must not be empty; both callers loop only while bytes
    // remain.
    const std::uint8_t b0 = byte(0);
    if (b0 < 0x80) return 1;
    auto in = [](std::uint8_t b, std::uint8_t lo, std::uint8_t hi) { return b >= lo && b <= hi; };
    std::size_t n = 0;
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    if (in(b0, 0xC2, 0xDF)) {
        n = 2;
    } else if (in(b0, 0xE0, 0xEF)) {
        n = 3;
        // The second byte alone has a narrower range: E0 80 80 would be an overlong U+0000, and F4
        // 90 80 80 would be U+110000.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (in(b0, 0xF0, 0xF4)) {
        n = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (s.size() < n) return 0;
    if (!in(byte(1), lo, hi)) return 0;
    for (std::size_t i = 2; i < n; ++i)
        if (!in(byte(i), 0x80, 0xBF)) return 0;
    return n;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t n = sequence_length(bytes);
        if (n == 0) return false;
        bytes.remove_prefix(n);
    }
    return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const std::size_t n = sequence_length(bytes);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // Skips one byte, not the whole broken sequence, so a valid character right after it
            // survives. A truncated E2 82 therefore gives two replacement characters.
            bytes.remove_prefix(1);
        } else {
            out.append(bytes.substr(0, n));
            bytes.remove_prefix(n);
        }
    }
    return out;
}

}  // namespace tarnwick::server::detail
