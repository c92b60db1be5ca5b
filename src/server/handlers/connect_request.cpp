#include "server/handlers/connect_request.hpp"

#include "server/utf8.hpp"

#include <charconv>
#include <cstdint>
#include <variant>

namespace tarnwick::server::handlers {
namespace {

constexpr int recursion_limit = 128;
constexpr std::string_view record_name = "struct ConnectRequest";

template <class T>
using Read = std::expected<T, std::string>;

// A value met where another kind was expected, for "invalid type" messages.
struct Unit {};
struct Seq {};
struct Map {};
using Found = std::variant<Unit, bool, std::uint64_t, std::int64_t, double, std::string, Seq, Map>;

std::string format_float(double value) {
    // Shortest text that reads back the same, in plain notation, with a
    // decimal point always present ("1.0", "15000000000.0").
    char buffer[400];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text = ec == std::errc{} ? std::string(buffer, end) : std::string("NaN");
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

std::string describe(const Found& found) {
    struct Visitor {
        std::string operator()(Unit) const { return "unit value"; }
        std::string operator()(bool b) const { return b ? "boolean `true`" : "boolean `false`"; }
        std::string operator()(std::uint64_t n) const { return "integer `" + std::to_string(n) + "`"; }
        std::string operator()(std::int64_t n) const { return "integer `" + std::to_string(n) + "`"; }
        std::string operator()(double x) const { return "floating point `" + format_float(x) + "`"; }
        std::string operator()(const std::string& s) const { return "string " + debug_quoted(s); }
        std::string operator()(Seq) const { return "sequence"; }
        std::string operator()(Map) const { return "map"; }
    };
    return std::visit(Visitor{}, found);
}

class Cursor {
public:
    explicit Cursor(std::string_view text) : m_text(text) {}

    [[nodiscard]] bool at_end() const { return m_pos >= m_text.size(); }
    [[nodiscard]] char peek() const { return m_text[m_pos]; }
    void eat() { ++m_pos; }

    void skip_whitespace() {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) eat();
    }

    // The message with the position after the last byte read.
    [[nodiscard]] std::string error(std::string_view message) const { return located(message, m_pos); }
    // The message with the position of the byte looked at but not yet read.
    [[nodiscard]] std::string peek_error(std::string_view message) const { return located(message, m_pos + 1); }

    // Enters an array or object; the caller leaves it with leave().
    [[nodiscard]] Read<void> enter() {
        if (--m_depth == 0) return std::unexpected(peek_error("recursion limit exceeded"));
        return {};
    }
    void leave() { ++m_depth; }

    // A string whose opening quote has been read.
    Read<std::string> string() {
        std::string out;
        while (true) {
            const std::size_t start = m_pos;
            while (!at_end() && peek() != '"' && peek() != '\\' && static_cast<unsigned char>(peek()) >= 0x20) eat();
            const std::string_view run = m_text.substr(start, m_pos - start);
            if (!detail::is_valid_utf8(run)) return std::unexpected(error("invalid unicode code point"));
            out += run;
            if (at_end()) return std::unexpected(error("EOF while parsing a string"));
            const char c = peek();
            eat();
            if (c == '"') return out;
            if (c != '\\')
                return std::unexpected(error("control character (\\u0000-\\u001F) found while parsing a string"));
            if (auto escaped = escape(out); !escaped) return std::unexpected(escaped.error());
        }
    }

    // Reads the value ahead to describe it in an "invalid type" message.
    // Arrays and objects are not read: naming their kind is enough.
    Read<Found> found() {
        if (at_end()) return std::unexpected(error("EOF while parsing a value"));
        switch (peek()) {
            case 'n':
                if (auto ok = literal("null"); !ok) return std::unexpected(ok.error());
                return Found{Unit{}};
            case 't':
                if (auto ok = literal("true"); !ok) return std::unexpected(ok.error());
                return Found{true};
            case 'f':
                if (auto ok = literal("false"); !ok) return std::unexpected(ok.error());
                return Found{false};
            case '"': {
                eat();
                auto text = string();
                if (!text) return std::unexpected(text.error());
                return Found{std::move(*text)};
            }
            case '[':
                return Found{Seq{}};
            case '{':
                return Found{Map{}};
            default:
                if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return number();
                return std::unexpected(peek_error("expected value"));
        }
    }

    // Reads and discards one value of any kind.
    Read<void> skip_value() {
        skip_whitespace();
        if (at_end()) return std::unexpected(error("EOF while parsing a value"));
        const char open = peek();
        if (open != '[' && open != '{') {
            auto value = found();
            if (!value) return std::unexpected(value.error());
            return {};
        }
        if (auto ok = enter(); !ok) return ok;
        eat();
        const char close = open == '[' ? ']' : '}';
        bool first = true;
        while (true) {
            skip_whitespace();
            if (at_end())
                return std::unexpected(error(open == '[' ? "EOF while parsing a list" : "EOF while parsing an object"));
            if (peek() == close) {
                eat();
                leave();
                return {};
            }
            if (!first) {
                if (peek() != ',')
                    return std::unexpected(peek_error(open == '[' ? "expected `,` or `]`" : "expected `,` or `}`"));
                eat();
                skip_whitespace();
                if (!at_end() && peek() == close) return std::unexpected(peek_error("trailing comma"));
            }
            first = false;
            if (open == '{') {
                if (auto key = object_key(); !key) return std::unexpected(key.error());
                if (auto ok = colon(); !ok) return ok;
            }
            if (auto ok = skip_value(); !ok) return ok;
        }
    }

    // A member name and the colon after it.
    Read<std::string> object_key() {
        skip_whitespace();
        if (at_end()) return std::unexpected(error("EOF while parsing an object"));
        if (peek() != '"') return std::unexpected(peek_error("key must be a string"));
        eat();
        return string();
    }
    Read<void> colon() {
        skip_whitespace();
        if (at_end()) return std::unexpected(error("EOF while parsing an object"));
        if (peek() != ':') return std::unexpected(peek_error("expected `:`"));
        eat();
        return {};
    }

private:
    std::string located(std::string_view message, std::size_t end) const {
        end = std::min(end, m_text.size());
        std::size_t line = 1;
        std::size_t line_start = 0;
        for (std::size_t i = 0; i < end; ++i)
            if (m_text[i] == '\n') {
                ++line;
                line_start = i + 1;
            }
        return std::string(message) + " at line " + std::to_string(line) + " column " +
               std::to_string(end - line_start);
    }

    Read<void> literal(std::string_view word) {
        eat();
        for (char expected : word.substr(1)) {
            if (at_end()) return std::unexpected(error("EOF while parsing a value"));
            if (peek() != expected) return std::unexpected(peek_error("expected ident"));
            eat();
        }
        return {};
    }

    Read<std::uint16_t> hex4() {
        std::uint16_t value = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end()) return std::unexpected(error("EOF while parsing a string"));
            const char c = peek();
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit < 0) return std::unexpected(peek_error("invalid escape"));
            eat();
            value = static_cast<std::uint16_t>(value * 16 + digit);
        }
        return value;
    }

    static void append_utf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // One escape whose backslash has been read.
    Read<void> escape(std::string& out) {
        if (at_end()) return std::unexpected(error("EOF while parsing a string"));
        const char c = peek();
        eat();
        switch (c) {
            case '"':
                out += '"';
                return {};
            case '\\':
                out += '\\';
                return {};
            case '/':
                out += '/';
                return {};
            case 'b':
                out += '\b';
                return {};
            case 'f':
                out += '\f';
                return {};
            case 'n':
                out += '\n';
                return {};
            case 'r':
                out += '\r';
                return {};
            case 't':
                out += '\t';
                return {};
            case 'u':
                break;
            default:
                return std::unexpected(error("invalid escape"));
        }
        auto unit = hex4();
        if (!unit) return std::unexpected(unit.error());
        std::uint32_t cp = *unit;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return std::unexpected(error("invalid unicode code point"));
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (m_pos + 1 >= m_text.size() || m_text[m_pos] != '\\' || m_text[m_pos + 1] != 'u') {
                if (m_pos + 2 > m_text.size()) return std::unexpected(error("EOF while parsing a string"));
                return std::unexpected(error("lone leading surrogate in hex escape"));
            }
            eat();
            eat();
            auto low = hex4();
            if (!low) return std::unexpected(low.error());
            if (*low < 0xDC00 || *low > 0xDFFF) return std::unexpected(error("lone leading surrogate in hex escape"));
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
        }
        append_utf8(out, cp);
        return {};
    }

    Read<Found> number() {
        const std::size_t start = m_pos;
        const bool negative = peek() == '-';
        if (negative) eat();
        auto digits = [&] {
            std::size_t n = 0;
            while (!at_end() && peek() >= '0' && peek() <= '9') {
                eat();
                ++n;
            }
            return n;
        };
        if (at_end()) return std::unexpected(error("EOF while parsing a value"));
        if (peek() < '0' || peek() > '9') return std::unexpected(peek_error("invalid number"));
        if (peek() == '0') {
            eat();
            if (!at_end() && peek() >= '0' && peek() <= '9') return std::unexpected(peek_error("invalid number"));
        } else {
            digits();
        }
        bool fractional = false;
        if (!at_end() && peek() == '.') {
            eat();
            fractional = true;
            if (at_end()) return std::unexpected(error("EOF while parsing a value"));
            if (digits() == 0) return std::unexpected(peek_error("invalid number"));
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            eat();
            fractional = true;
            if (!at_end() && (peek() == '+' || peek() == '-')) eat();
            if (at_end()) return std::unexpected(error("EOF while parsing a value"));
            if (digits() == 0) return std::unexpected(peek_error("invalid number"));
        }
        const std::string_view text = m_text.substr(start, m_pos - start);
        if (!fractional) {
            if (negative) {
                std::int64_t n = 0;
                if (std::from_chars(text.data(), text.data() + text.size(), n).ec == std::errc{}) return Found{n};
            } else {
                std::uint64_t n = 0;
                if (std::from_chars(text.data(), text.data() + text.size(), n).ec == std::errc{}) return Found{n};
            }
        }
        // Integers too large for 64 bits are read as floating point.
        double x = 0;
        auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), x);
        if (ec == std::errc::result_out_of_range) return std::unexpected(error("number out of range"));
        return Found{x};
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
    int m_depth = recursion_limit;
};

// One field: a string, or null for absent.
Read<std::optional<std::string>> optional_text(Cursor& cursor) {
    cursor.skip_whitespace();
    if (cursor.at_end()) return std::unexpected(cursor.error("EOF while parsing a value"));
    if (cursor.peek() == '"') {
        cursor.eat();
        auto text = cursor.string();
        if (!text) return std::unexpected(text.error());
        return std::optional<std::string>(std::move(*text));
    }
    auto found = cursor.found();
    if (!found) return std::unexpected(found.error());
    if (std::holds_alternative<Unit>(*found)) return std::optional<std::string>();
    return std::unexpected(cursor.error("invalid type: " + describe(*found) + ", expected a string"));
}

Read<ConnectRequest> object_form(Cursor& cursor) {
    ConnectRequest request;
    bool seen_port = false;
    bool seen_plugin_id = false;
    bool first = true;
    while (true) {
        cursor.skip_whitespace();
        if (cursor.at_end()) return std::unexpected(cursor.error("EOF while parsing an object"));
        if (cursor.peek() == '}') {
            cursor.eat();
            return request;
        }
        if (!first) {
            if (cursor.peek() != ',') return std::unexpected(cursor.peek_error("expected `,` or `}`"));
            cursor.eat();
            cursor.skip_whitespace();
            if (!cursor.at_end() && cursor.peek() == '}') return std::unexpected(cursor.peek_error("trailing comma"));
        }
        first = false;
        auto key = cursor.object_key();
        if (!key) return std::unexpected(key.error());
        // A repeated member is refused as soon as its name is read (the
        // position is after the white space that follows it).
        if ((*key == "port" && seen_port) || (*key == "plugin_id" && seen_plugin_id)) {
            cursor.skip_whitespace();
            return std::unexpected(cursor.error("duplicate field `" + *key + "`"));
        }
        if (auto ok = cursor.colon(); !ok) return std::unexpected(ok.error());
        if (*key == "port" || *key == "plugin_id") {
            auto value = optional_text(cursor);
            if (!value) return std::unexpected(value.error());
            (*key == "port" ? request.port : request.plugin_id) = std::move(*value);
            (*key == "port" ? seen_port : seen_plugin_id) = true;
        } else if (auto ok = cursor.skip_value(); !ok) {
            return std::unexpected(ok.error());
        }
    }
}

Read<ConnectRequest> array_form(Cursor& cursor) {
    ConnectRequest request;
    std::optional<std::string>* fields[] = {&request.port, &request.plugin_id};
    std::size_t count = 0;
    for (auto* field : fields) {
        cursor.skip_whitespace();
        if (cursor.at_end()) return std::unexpected(cursor.error("EOF while parsing a list"));
        if (cursor.peek() == ']') {
            cursor.eat();
            return std::unexpected(cursor.error("invalid length " + std::to_string(count) + ", expected " +
                                                std::string(record_name) + " with 2 elements"));
        }
        if (count > 0) {
            if (cursor.peek() != ',') return std::unexpected(cursor.peek_error("expected `,` or `]`"));
            cursor.eat();
            cursor.skip_whitespace();
            if (!cursor.at_end() && cursor.peek() == ']') return std::unexpected(cursor.peek_error("trailing comma"));
        }
        auto value = optional_text(cursor);
        if (!value) return std::unexpected(value.error());
        *field = std::move(*value);
        ++count;
    }
    cursor.skip_whitespace();
    if (cursor.at_end()) return std::unexpected(cursor.error("EOF while parsing a list"));
    if (cursor.peek() == ']') {
        cursor.eat();
        return request;
    }
    if (cursor.peek() == ',') {
        cursor.eat();
        cursor.skip_whitespace();
        if (!cursor.at_end() && cursor.peek() == ']') return std::unexpected(cursor.peek_error("trailing comma"));
    }
    return std::unexpected(cursor.peek_error("trailing characters"));
}

}  // namespace

std::expected<ConnectRequest, std::string> read_connect_request(std::string_view text) {
    Cursor cursor(text);
    cursor.skip_whitespace();
    if (cursor.at_end()) return std::unexpected(cursor.error("EOF while parsing a value"));
    Read<ConnectRequest> request;
    const char open = cursor.peek();
    if (open == '{' || open == '[') {
        if (auto ok = cursor.enter(); !ok) return std::unexpected(ok.error());
        cursor.eat();
        request = open == '{' ? object_form(cursor) : array_form(cursor);
        cursor.leave();
    } else {
        auto found = cursor.found();
        if (!found) return std::unexpected(found.error());
        return std::unexpected(
            cursor.error("invalid type: " + describe(*found) + ", expected " + std::string(record_name)));
    }
    if (!request) return request;
    cursor.skip_whitespace();
    if (!cursor.at_end()) return std::unexpected(cursor.peek_error("trailing characters"));
    return request;
}

std::string debug_quoted(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    out += "\\u{";
                    if (byte >= 0x10) out += hex[byte >> 4];
                    out += hex[byte & 0xF];
                    out += '}';
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace tarnwick::server::handlers
