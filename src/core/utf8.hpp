#pragma once

// UTF-8 checks for text that arrives from outside: environment values, query
// strings, request bodies and the strings of JSON documents.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick {

// Length of the well-formed sequence at the start of bytes (1 for an ASCII
// byte), or 0 when it is ill-formed: a stray continuation byte, an overlong
// form, a surrogate, a code point above U+10FFFF, or a sequence cut short by
// the end of bytes (Unicode's table 3-7 of well-formed byte sequences).
// bytes must not be empty. Inline: the JSON reader calls it for every
// non-ASCII character it reads.
[[nodiscard]] constexpr std::size_t utf8_sequence_length(std::string_view bytes) {
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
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
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (in(b0, 0xF0, 0xF4)) {
        n = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (bytes.size() < n) return 0;
    if (!in(byte(1), lo, hi)) return 0;
    for (std::size_t i = 2; i < n; ++i)
        if (!in(byte(i), 0x80, 0xBF)) return 0;
    return n;
}

// True when the bytes are well-formed UTF-8.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// The bytes with every ill-formed sequence replaced by U+FFFD, so that the
// result can go into a JSON string.
[[nodiscard]] std::string to_utf8_lossy(std::string_view bytes);

}  // namespace tarnwick
