#include "core/escape.hpp"

namespace tarnwick {
namespace {

enum class Quotes { kept, escaped };

// The code point of the three-byte sequence at text[i] when it is one of the
// line, paragraph and bidirectional controls (E2 80 A8..AE, E2 81 A6..A9),
// else 0.
unsigned format_control_at(std::string_view text, std::size_t i) {
    if (i + 2 >= text.size() || static_cast<unsigned char>(text[i]) != 0xE2) return 0;
    const auto second = static_cast<unsigned char>(text[i + 1]);
    const auto third = static_cast<unsigned char>(text[i + 2]);
    const unsigned code = 0x2000u + ((second & 0x3Fu) << 6) + (third & 0x3Fu);
    if (second == 0x80 && third >= 0xA8 && third <= 0xAE) return code;  // U+2028..U+202E
    if (second == 0x81 && third >= 0xA6 && third <= 0xA9) return code;  // U+2066..U+2069
    return 0;
}

// The length of the C0 control, DEL or C1 control (two bytes in UTF-8) at
// text[i], or 0.
std::size_t control_length_at(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return 1;
    if (c == 0xC2 && i + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[i + 1]);
        if (next >= 0x80 && next < 0xA0) return 2;
    }
    return 0;
}

void append_escaped(std::string& out, std::string_view text, Quotes quotes) {
    static constexpr char hex[] = "0123456789abcdef";
    auto escape_code = [&](unsigned code) {
        out += "\\u{";
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (code >> shift) & 0xF;
            if (digit == 0 && !started && shift > 0) continue;
            started = true;
            out += hex[digit];
        }
        out += '}';
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c == '"' || c == '\\') && quotes == Quotes::escaped) {
            out += '\\';
            out += static_cast<char>(c);
            continue;
        }
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    escape_code(c);
                } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0 &&
                           static_cast<unsigned char>(text[i + 1]) >= 0x80) {
                    // U+0080 to U+009F are control characters too; U+0085
                    // ends a line for some readers.
                    escape_code(static_cast<unsigned char>(text[++i]));
                } else if (const unsigned code = format_control_at(text, i); code != 0) {
                    // Line breaks to some readers, and characters that make a
                    // terminal show the rest of the line in another order.
                    escape_code(code);
                    i += 2;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
}

// The length of the longest prefix of at most limit bytes that does not
// end inside a UTF-8 sequence.
std::size_t cut_point(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return end;
}

std::string cut_marker(std::size_t total) { return "\xE2\x80\xA6[" + std::to_string(total) + " bytes]"; }

}  // namespace

std::string escape_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_escaped(out, text, Quotes::kept);
    return out;
}

bool has_control_characters(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (control_length_at(text, i) > 0) return true;
    return false;
}

std::string replace_control_characters(std::string_view text, char replacement) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (const std::size_t length = control_length_at(text, i); length > 0) {
            out += replacement;
            i += length - 1;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    append_escaped(out, text, Quotes::escaped);
    return out + "\"";
}

std::string bounded(std::string_view text, std::size_t limit) {
    const std::size_t end = cut_point(text, limit);
    if (end == text.size()) return std::string(text);
    return std::string(text.substr(0, end)) + cut_marker(text.size());
}

std::string escaped_bounded(std::string_view text, std::size_t limit) {
    const std::size_t end = cut_point(text, limit);
    std::string out = escape_controls(text.substr(0, end));
    if (end < text.size()) out += cut_marker(text.size());
    return out;
}

std::string quoted_bounded(std::string_view text, std::size_t limit) {
    const std::size_t end = cut_point(text, limit);
    std::string out = quoted(text.substr(0, end));
    if (end < text.size()) out += cut_marker(text.size());
    return out;
}

}  // namespace tarnwick
