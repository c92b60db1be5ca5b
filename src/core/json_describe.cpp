#include "core/json_describe.hpp"

#include <charconv>
#include <cmath>

namespace tarnwick {

std::string format_float(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Shortest digits that read back the same, in plain notation, always
    // with a decimal point ("1.0", "0.00000025", "1000000000000000000000.0").
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    std::string text(buf, end);
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    static constexpr char hex[] = "0123456789abcdef";
                    out += "\\u{";
                    if (c >= 0x10) out += hex[c >> 4];
                    out += hex[c & 0xf];
                    out += '}';
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string describe_json_value(const json::value& value) {
    switch (value.kind()) {
        case json::kind::null: return "unit value";
        case json::kind::bool_: return value.get_bool() ? "boolean `true`" : "boolean `false`";
        case json::kind::int64: return "integer `" + std::to_string(value.get_int64()) + "`";
        case json::kind::uint64: return "integer `" + std::to_string(value.get_uint64()) + "`";
        case json::kind::double_: return "floating point `" + format_float(value.get_double()) + "`";
        case json::kind::string: return "string " + quoted(value.get_string());
        case json::kind::array: return "sequence";
        case json::kind::object: return "map";
    }
    return "unit value";
}

std::string invalid_type(const json::value& found, std::string_view expected) {
    return "invalid type: " + describe_json_value(found) + ", expected " + std::string(expected);
}

}  // namespace tarnwick
