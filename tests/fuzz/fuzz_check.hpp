#pragma once

// What the fuzz targets share: a check that stops the run as a crash (so
// libFuzzer keeps the input), the generic JSON parser as a second opinion on
// what the strict readers accept, and the check that a reader's message
// points into the text it read.

#include "core/json.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::fuzz {

// The standard error stream as the program started with it: libFuzzer's
// -close_fd_mask=2 sends later writes to fd 2 nowhere, but a failed check
// must still be seen.
inline const int report_fd = ::dup(2);

// A failed check is a finding like a sanitizer report: the message, then an
// abort that libFuzzer records with the input.
[[noreturn]] inline void fail(std::string_view what, std::string_view detail = {}) {
    std::string text = "fuzz check failed: " + std::string(what) + "\n";
    if (!detail.empty()) text += "  " + std::string(detail.substr(0, 1024)) + "\n";
    if (::write(report_fd >= 0 ? report_fd : 2, text.data(), text.size()) < 0) {
        // Nowhere left to say it; the abort still marks the input.
    }
    std::abort();
}

inline void check(bool ok, std::string_view what, std::string_view detail = {}) {
    if (!ok) fail(what, detail);
}

// The generic parser's reading of a text: its value, or none when it
// refuses the text. Its one limit that JSON itself does not set is the size
// of an exponent ("2e41933...3"); the strict readers accept such a number
// in a value they skip, so for those texts the generic parser has no
// opinion (known is false).
struct GenericReading {
    bool known = true;
    std::optional<json::value> value;
};

inline GenericReading generic_parse(std::string_view text) {
    json::parse_options options;
    options.max_depth = 1024;
    json::error_code ec;
    json::value value = json::parse(text, ec, {}, options);
    if (ec == json::error::exponent_overflow) return {false, std::nullopt};
    if (ec) return {};
    return {true, std::move(value)};
}

// Doubles may differ in the last bits: Boost.JSON's default number reading is
// not correctly rounded, the strict reader's is. Values far below the
// smallest normal double are both "zero" for this purpose. `generic` is the
// generic parser's reading: it multiplies a zero by an infinite power of ten
// for "0e400" and so reads NaN, which no JSON text can mean; that zero is
// what the strict reader must read.
inline bool close_enough(double generic, double strict) {
    if (std::isnan(generic)) return strict == 0.0;
    const double a = generic, b = strict;
    if (a == b) return true;
    const double scale = std::max(std::fabs(a), std::fabs(b));
    if (scale < 1e-300) return true;
    return std::fabs(a - b) <= scale * 1e-14;
}

// Equal values, the generic reading `a` and the strict one `b`, with doubles
// compared by close_enough and object members by name (both readers keep a
// repeated name's last value).
inline bool same_json(const json::value& a, const json::value& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case json::kind::double_: return close_enough(a.get_double(), b.get_double());
        case json::kind::array: {
            const auto& x = a.get_array();
            const auto& y = b.get_array();
            if (x.size() != y.size()) return false;
            for (std::size_t i = 0; i < x.size(); ++i)
                if (!same_json(x[i], y[i])) return false;
            return true;
        }
        case json::kind::object: {
            const auto& x = a.get_object();
            const auto& y = b.get_object();
            if (x.size() != y.size()) return false;
            auto yi = y.begin();
            for (const auto& member : x) {
                // Same members in the same order: the page sees the order.
                if (member.key() != yi->key() || !same_json(member.value(), yi->value())) return false;
                ++yi;
            }
            return true;
        }
        default: return a == b;
    }
}

// A reader message ends in " at line L column C": lines from 1, the column
// in bytes within the line. The place named must lie within the text (the
// end of the text included).
inline void check_position(std::string_view text, std::string_view message) {
    constexpr std::string_view line_word = " at line ";
    constexpr std::string_view column_word = " column ";
    const auto at = message.rfind(line_word);
    check(at != std::string_view::npos && at > 0, "the message names a position", message);
    const std::string_view place = message.substr(at + line_word.size());
    const auto col = place.find(column_word);
    check(col != std::string_view::npos, "the message names a column", message);
    auto number = [&](std::string_view digits) {
        check(!digits.empty() && digits.size() < 12 && digits.find_first_not_of("0123456789") == std::string_view::npos,
              "the position is a number", message);
        return std::stoull(std::string(digits));
    };
    const auto line = number(place.substr(0, col));
    const auto column = number(place.substr(col + column_word.size()));
    check(line >= 1, "lines count from 1", message);
    std::size_t start = 0;
    for (std::size_t l = 1; l < line; ++l) {
        const auto newline = text.find('\n', start);
        check(newline != std::string_view::npos, "the line is in the text", message);
        start = newline + 1;
    }
    const auto line_end = std::min(text.find('\n', start), text.size());
    check(column <= line_end - start, "the column is in its line", message);
}

}  // namespace tarnwick::fuzz
