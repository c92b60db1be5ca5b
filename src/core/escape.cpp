#include "core/escape.hpp"

namespace tarnwick {
namespace {

enum class Quotes { kept, escaped };

void append_escaped(std::string& out, std::string_view text, Quotes quotes) {
    static constexpr char hex[] = "0123456789abcdef";
    auto escape_code = [&](unsigned code) {
        out += "\\u{";
        if (code >= 0x10) out += hex[code >> 4];
        out += hex[code & 0xf];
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
                    // U+0080 to U+009F are control characters too.
                    escape_code(static_cast<unsigned char>(text[++i]));
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
}

}  // namespace

std::string escape_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_escaped(out, text, Quotes::kept);
    return out;
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    append_escaped(out, text, Quotes::escaped);
    return out + "\"";
}

}  // namespace tarnwick
