/*
 * Turns a JSON value into the short phrase used in type mismatch messages. invalid_type wraps
 * describe_json_value, which sends doubles through format_float and strings through
 * quoted_bounded, and names arrays and objects by kind alone. format_float takes the digits from a
 * scientific form and places the decimal point itself, so its text never has an exponent.
 */
#include "core/json_describe.hpp"

#include "core/escape.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

namespace tarnwick {

std::string format_float(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // The shortest digits come from the scientific form: the fixed form of a
    // large double prints its exact value (1e23 as 99999999999999991611392),
    // not the digits that read back to it.
    std::array<char, 40> buf{};
    const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
    // A failed conversion gives an empty view, which leads to the "0.0" return below.
    std::string_view sci(buf.data(), ec == std::errc{} ? std::size_t(end - buf.data()) : 0);
    std::string out;
    if (sci.starts_with('-')) {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    const auto e = sci.find('e');
    if (sci.empty() || e == std::string_view::npos) return out + "0.0";
    // "1.25e+02" gives the digits "125". In "1e+23" the e is at index 1, so there is no fraction
    // to add.
    std::string digits(1, sci[0]);
    if (e > 2) digits.append(sci.substr(2, e - 2));
    std::string_view exp_text = sci.substr(e + 1);
    const bool exp_negative = exp_text.starts_with('-');
    // from_chars accepts no plus sign, so the sign is taken off here and applied afterwards.
    if (exp_text.starts_with('-') || exp_text.starts_with('+')) exp_text.remove_prefix(1);
    int exponent = 0;
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
    if (exp_negative) exponent = -exponent;

    // The decimal point goes after `point` digits.
    const long point = long(exponent) + 1;
    const auto count = long(digits.size());
    // For the digits "125", exponent -3 gives point -2 and "0.00125", exponent 2 gives point 3 and
    // "125.0", and exponent 0 gives point 1 and "1.25".
    if (point <= 0) {
        out += "0.";
        out.append(std::size_t(-point), '0');
        out += digits;
    } else if (point >= count) {
        out += digits;
        out.append(std::size_t(point - count), '0');
        out += ".0";
    } else {
        out.append(digits, 0, std::size_t(point));
        out.push_back('.');
        out.append(digits, std::size_t(point));
    }
    return out;
}

std::string describe_json_value(const json::value& value) {
    switch (value.kind()) {
        case json::kind::null: return "unit value";
        case json::kind::bool_: return value.get_bool() ? "boolean `true`" : "boolean `false`";
        case json::kind::int64: return "integer `" + std::to_string(value.get_int64()) + "`";
        case json::kind::uint64: return "integer `" + std::to_string(value.get_uint64()) + "`";
        case json::kind::double_: return "floating point `" + format_float(value.get_double()) + "`";
        case json::kind::string: return "string " + quoted_bounded(value.get_string());
        case json::kind::array: return "sequence";
        case json::kind::object: return "map";
    }
    return "unit value";
}

std::string invalid_type(const json::value& found, std::string_view expected) {
    return "invalid type: " + describe_json_value(found) + ", expected " + std::string(expected);
}

}  // namespace tarnwick
