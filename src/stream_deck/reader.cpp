#include "stream_deck/records.hpp"

#include <spdlog/fmt/fmt.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

// The plug-in's error answer carries this reader's message texts, so the
// reader is our own: one pass over the text, building the records (and the
// settings value) directly, with the position of the first fault.

namespace tarnwick::stream_deck {
namespace {

// Arrays and objects nest at most this deep in the whole document, the
// records' own levels included; deeper input is refused before it can use up
// the stack.
constexpr int max_depth = 128;

constexpr std::uint64_t u32_max = std::numeric_limits<std::uint32_t>::max();

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Length of the well-formed UTF-8 sequence that starts at p (its first byte is
// 0x80 or above), or 0 when it is malformed, overlong, a surrogate or beyond
// U+10FFFF.
std::size_t utf8_sequence_length(const unsigned char* p, std::size_t available) {
    const unsigned char b = p[0];
    auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return i < available && p[i] >= lo && p[i] <= hi;
    };
    if (b >= 0xC2 && b <= 0xDF) return cont(1) ? 2 : 0;
    if (b == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) return cont(1) && cont(2) ? 3 : 0;
    if (b == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (b == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (b >= 0xF1 && b <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (b == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
}

// Appends a code point (never a surrogate) as UTF-8.
template <class Sink>
void append_code_point(Sink& out, std::uint32_t cp) {
    std::array<char, 4> buf{};
    std::size_t n = 0;
    if (cp < 0x80) {
        buf[n++] = char(cp);
    } else if (cp < 0x800) {
        buf[n++] = char(0xC0 | (cp >> 6));
        buf[n++] = char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        buf[n++] = char(0xE0 | (cp >> 12));
        buf[n++] = char(0x80 | ((cp >> 6) & 0x3F));
        buf[n++] = char(0x80 | (cp & 0x3F));
    } else {
        buf[n++] = char(0xF0 | (cp >> 18));
        buf[n++] = char(0x80 | ((cp >> 12) & 0x3F));
        buf[n++] = char(0x80 | ((cp >> 6) & 0x3F));
        buf[n++] = char(0x80 | (cp & 0x3F));
    }
    out.append(std::string_view(buf.data(), n));
}

// Takes the bytes of a string that is only validated, not kept.
struct DiscardSink {
    void append(std::string_view) {}
    void push_back(char) {}
};

// A float as the messages show it: the shortest digits that read back to the
// same double, written out in plain decimal notation, with ".0" added to a
// whole number ("1.0", "0.0000001", "100000000000000000000.0").
std::string describe_float(double value) {
    std::array<char, 40> buf{};
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
    std::string_view sci(buf.data(), ec == std::errc{} ? std::size_t(end - buf.data()) : 0);
    std::string out;
    if (sci.starts_with('-')) {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    const auto e = sci.find('e');
    if (sci.empty() || e == std::string_view::npos) return out + "0.0";
    std::string digits(1, sci[0]);
    if (e > 2) digits.append(sci.substr(2, e - 2));
    std::string_view exp_text = sci.substr(e + 1);
    bool exp_negative = false;
    if (!exp_text.empty() && (exp_text[0] == '+' || exp_text[0] == '-')) {
        exp_negative = exp_text[0] == '-';
        exp_text.remove_prefix(1);
    }
    int exponent = 0;
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
    if (exp_negative) exponent = -exponent;

    // The decimal point goes after `point` digits.
    const long point = long(exponent) + 1;
    const auto count = long(digits.size());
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

// A string value as the messages show it: in double quotes, with quotes,
// backslashes and control characters escaped, so a message stays one line.
std::string describe_string(std::string_view text) {
    std::string out = "string \"";
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::uint32_t cp = b;
        std::size_t len = 1;
        if (b >= 0x80) {
            len = utf8_sequence_length(reinterpret_cast<const unsigned char*>(text.data()) + i, text.size() - i);
            if (len == 0) len = 1;  // cannot happen for text this reader built
            if (len == 2) cp = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
        }
        switch (cp) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (cp < 0x20 || cp == 0x7F || (len == 2 && cp >= 0x80 && cp < 0xA0))
                    out += fmt::format("\\u{{{:x}}}", cp);
                else
                    out.append(text.substr(i, len));
        }
        i += len;
    }
    out.push_back('"');
    return out;
}

// The field names of a record, in declaration order (which is also the array
// order and the order of the missing-field check).
struct RecordShape {
    std::string_view name;
    std::span<const std::string_view> keys;
};

constexpr std::array<std::string_view, 5> payload_keys = {"action", "context", "device", "event", "payload"};
constexpr std::array<std::string_view, 3> details_keys = {"coordinates", "isInMultiAction", "settings"};
constexpr std::array<std::string_view, 2> coordinates_keys = {"column", "row"};

constexpr RecordShape payload_shape{"StreamDeckPayload", payload_keys};
constexpr RecordShape details_shape{"StreamDeckPayloadDetails", details_keys};
constexpr RecordShape coordinates_shape{"Coordinates", coordinates_keys};

// A number as scanned: its text and, for an integer, its magnitude.
struct Number {
    std::string_view text;
    bool negative = false;
    bool is_float = false;
    bool fits_u64 = true;
    std::uint64_t magnitude = 0;
};

// Every read_*, expect_* and next_* member returns false after recording the
// first fault (message and byte offset); the caller then returns at once.
class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    std::expected<StreamDeckPayload, std::string> read_document() {
        StreamDeckPayload payload;
        if (read_payload(payload) && expect_end()) return payload;
        return std::unexpected(m_error + position_suffix(m_error_offset));
    }

private:
    // " at line L column C": lines from 1, the column in bytes within its line
    // up to the offset.
    std::string position_suffix(std::size_t offset) const {
        const std::string_view before = m_text.substr(0, offset);
        const auto line = 1 + std::count(before.begin(), before.end(), '\n');
        const auto last_newline = before.rfind('\n');
        const auto column = last_newline == std::string_view::npos ? offset : offset - (last_newline + 1);
        return fmt::format(" at line {} column {}", line, column);
    }

    bool fail_at(std::size_t offset, std::string message) {
        m_error = std::move(message);
        m_error_offset = offset;
        return false;
    }
    // The fault is at the byte read last.
    bool fail(std::string message) { return fail_at(m_pos, std::move(message)); }
    // The fault is at the next byte, which was looked at but not taken.
    bool fail_next(std::string message) { return fail_at(std::min(m_pos + 1, m_text.size()), std::move(message)); }

    [[nodiscard]] bool at_end() const { return m_pos >= m_text.size(); }
    [[nodiscard]] char peek() const { return m_text[m_pos]; }

    void skip_whitespace() {
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (c != ' ' && c != '\n' && c != '\t' && c != '\r') break;
            ++m_pos;
        }
    }

    bool enter_nesting() {
        if (m_depth == max_depth) return fail_next("recursion limit exceeded");
        ++m_depth;
        return true;
    }

    bool expect_end() {
        skip_whitespace();
        if (!at_end()) return fail_next("trailing characters");
        return true;
    }

    // The rest of a literal after its first letter.
    bool expect_literal_rest(std::string_view rest) {
        for (char expected : rest) {
            if (at_end()) return fail("EOF while parsing a value");
            if (m_text[m_pos++] != expected) return fail("expected ident");
        }
        return true;
    }

    // ---- strings ----------------------------------------------------------

    bool read_hex4(std::uint32_t& value) {
        if (m_text.size() - m_pos < 4) {
            m_pos = m_text.size();
            return fail("EOF while parsing a string");
        }
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_text[m_pos++];
            std::uint32_t digit = 0;
            if (c >= '0' && c <= '9')
                digit = std::uint32_t(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = std::uint32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = std::uint32_t(c - 'A' + 10);
            else
                return fail("invalid escape");
            value = (value << 4) | digit;
        }
        return true;
    }

    // After the backslash.
    template <class Sink>
    bool read_escape(Sink& out) {
        if (at_end()) return fail("EOF while parsing a string");
        switch (m_text[m_pos++]) {
            case '"': out.push_back('"'); return true;
            case '\\': out.push_back('\\'); return true;
            case '/': out.push_back('/'); return true;
            case 'b': out.push_back('\b'); return true;
            case 'f': out.push_back('\f'); return true;
            case 'n': out.push_back('\n'); return true;
            case 'r': out.push_back('\r'); return true;
            case 't': out.push_back('\t'); return true;
            case 'u': break;
            default: return fail("invalid escape");
        }
        std::uint32_t cp = 0;
        if (!read_hex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("invalid unicode code point");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A character beyond the BMP comes as a UTF-16 surrogate pair.
            for (char expected : {'\\', 'u'}) {
                if (at_end()) return fail("EOF while parsing a string");
                if (m_text[m_pos++] != expected) return fail("unexpected end of hex escape");
            }
            std::uint32_t low = 0;
            if (!read_hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_code_point(out, cp);
        return true;
    }

    // After the opening quote; appends the unescaped content to out.
    template <class Sink>
    bool read_string(Sink& out) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(m_text.data());
        const std::size_t size = m_text.size();
        std::size_t run = m_pos;  // start of the bytes not yet appended
        while (true) {
            while (m_pos < size) {
                const unsigned char b = bytes[m_pos];
                if (b == '"' || b == '\\' || b < 0x20) break;
                if (b < 0x80) {
                    ++m_pos;
                    continue;
                }
                const std::size_t len = utf8_sequence_length(bytes + m_pos, size - m_pos);
                if (len == 0) {
                    ++m_pos;
                    return fail("invalid unicode code point");
                }
                m_pos += len;
            }
            if (m_pos >= size) return fail("EOF while parsing a string");
            out.append(m_text.substr(run, m_pos - run));
            const unsigned char b = bytes[m_pos++];
            if (b == '"') return true;
            if (b < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
            if (!read_escape(out)) return false;
            run = m_pos;
        }
    }

    // ---- numbers ----------------------------------------------------------

    // At a '-' or a digit; the grammar of JSON numbers.
    bool scan_number(Number& number) {
        const std::size_t begin = m_pos;
        if (peek() == '-') {
            number.negative = true;
            ++m_pos;
        }
        if (at_end()) return fail("EOF while parsing a value");
        const char first = peek();
        if (first == '0') {
            ++m_pos;
            if (!at_end() && is_digit(peek())) return fail_next("invalid number");
        } else if (first >= '1' && first <= '9') {
            std::uint64_t magnitude = 0;
            while (!at_end() && is_digit(peek())) {
                const auto digit = std::uint64_t(peek() - '0');
                if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) number.fits_u64 = false;
                magnitude = magnitude * 10 + digit;
                ++m_pos;
            }
            number.magnitude = number.fits_u64 ? magnitude : 0;
        } else {
            return fail_next("invalid number");
        }
        if (!at_end() && peek() == '.') {
            number.is_float = true;
            ++m_pos;
            if (at_end()) return fail("EOF while parsing a value");
            if (!is_digit(peek())) return fail_next("invalid number");
            while (!at_end() && is_digit(peek())) ++m_pos;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            number.is_float = true;
            ++m_pos;
            if (!at_end() && (peek() == '+' || peek() == '-')) ++m_pos;
            if (at_end()) return fail("EOF while parsing a value");
            if (!is_digit(peek())) return fail_next("invalid number");
            while (!at_end() && is_digit(peek())) ++m_pos;
        }
        number.text = m_text.substr(begin, m_pos - begin);
        return true;
    }

    // The nearest double; a magnitude too large for a double is refused, one
    // too small becomes zero.
    bool to_double(const Number& number, double& value) {
        const char* first = number.text.data();
        const char* last = first + number.text.size();
        const auto [end, ec] = std::from_chars(first, last, value);
        if (ec == std::errc{} && end == last) return true;
        if (ec != std::errc::result_out_of_range) return fail("invalid number");
        if (decimal_exponent(number.text) > 0) return fail("number out of range");
        value = number.negative ? -0.0 : 0.0;
        return true;
    }

    // Roughly log10 of a number's magnitude: enough to tell an overflow from
    // an underflow.
    static long decimal_exponent(std::string_view text) {
        if (text.starts_with('-')) text.remove_prefix(1);
        const auto mantissa_end = std::min(text.find_first_of("eE"), text.size());
        const std::string_view mantissa = text.substr(0, mantissa_end);
        const auto dot = std::min(mantissa.find('.'), mantissa.size());
        long exponent = 0;
        if (mantissa.substr(0, dot) != "0") {
            exponent = long(dot) - 1;
        } else if (dot < mantissa.size()) {
            const auto nonzero = mantissa.find_first_not_of('0', dot + 1);
            exponent = nonzero == std::string_view::npos ? 0 : -long(nonzero - dot);
        }
        if (mantissa_end < text.size()) {
            std::string_view exp_text = text.substr(mantissa_end + 1);
            const bool negative = exp_text.starts_with('-');
            if (exp_text.starts_with('-') || exp_text.starts_with('+')) exp_text.remove_prefix(1);
            long explicit_exp = 0;
            for (char c : exp_text) explicit_exp = std::min(explicit_exp * 10 + (c - '0'), 1'000'000'000L);
            exponent += negative ? -explicit_exp : explicit_exp;
        }
        return exponent;
    }

    // ---- found-value descriptions ------------------------------------------

    // Reads the value met where something else was expected, then reports it.
    bool invalid_type(std::string_view expected) {
        std::string found;
        switch (peek()) {
            case 'n':
                ++m_pos;
                if (!expect_literal_rest("ull")) return false;
                found = "unit value";
                break;
            case 't':
                ++m_pos;
                if (!expect_literal_rest("rue")) return false;
                found = "boolean `true`";
                break;
            case 'f':
                ++m_pos;
                if (!expect_literal_rest("alse")) return false;
                found = "boolean `false`";
                break;
            case '"': {
                ++m_pos;
                std::string text;
                if (!read_string(text)) return false;
                found = describe_string(text);
                break;
            }
            case '[': found = "sequence"; break;
            case '{': found = "map"; break;
            default: {
                if (peek() != '-' && !is_digit(peek())) return fail_next("expected value");
                Number number;
                if (!scan_number(number)) return false;
                if (number.is_float) {
                    double value = 0;
                    if (!to_double(number, value)) return false;
                    found = "floating point `" + describe_float(value) + "`";
                } else {
                    found = fmt::format("integer `{}`", number.text);
                }
            }
        }
        return fail(fmt::format("invalid type: {}, expected {}", found, expected));
    }

    // ---- arrays and objects -------------------------------------------------

    // Before each element: whether another one follows (false at the ']',
    // which is left for the caller).
    bool next_element(bool first, bool& more) {
        skip_whitespace();
        if (at_end()) return fail_next("EOF while parsing a list");
        const char c = peek();
        more = true;
        if (c == ']') {
            more = false;
        } else if (!first) {
            if (c != ',') return fail_next("expected `,` or `]`");
            ++m_pos;
            skip_whitespace();
            if (at_end()) return fail_next("EOF while parsing a value");
            if (peek() == ']') return fail_next("trailing comma");
        }
        return true;
    }

    // Before each member: whether another one follows (false at the '}',
    // which is left for the caller); its unescaped key is in m_key.
    bool next_key(bool first, bool& more) {
        skip_whitespace();
        if (at_end()) return fail_next("EOF while parsing an object");
        if (peek() == '}') {
            more = false;
            return true;
        }
        if (!first) {
            if (peek() != ',') return fail_next("expected `,` or `}`");
            ++m_pos;
            skip_whitespace();
            if (at_end()) return fail_next("EOF while parsing a value");
        }
        if (peek() == '}') return fail_next("trailing comma");
        if (peek() != '"') return fail_next("key must be a string");
        ++m_pos;
        m_key.clear();
        more = true;
        return read_string(m_key);
    }

    bool expect_colon() {
        skip_whitespace();
        if (at_end()) return fail_next("EOF while parsing an object");
        if (peek() != ':') return fail_next("expected `:`");
        ++m_pos;
        return true;
    }

    // The closing bracket of a record in array form, after its last field.
    bool end_record_array() {
        skip_whitespace();
        if (at_end()) return fail_next("EOF while parsing a list");
        if (peek() == ']') {
            ++m_pos;
            return true;
        }
        if (peek() == ',') {
            ++m_pos;
            skip_whitespace();
            if (!at_end() && peek() == ']') return fail_next("trailing comma");
        }
        return fail_next("trailing characters");
    }

    // ---- any JSON value -------------------------------------------------------

    // Reads any JSON value into out when Keep, or only checks it.
    template <bool Keep>
    bool read_any(json::value* out) {
        skip_whitespace();
        if (at_end()) return fail_next("EOF while parsing a value");
        switch (peek()) {
            case 'n':
                ++m_pos;
                if (!expect_literal_rest("ull")) return false;
                if constexpr (Keep) *out = nullptr;
                return true;
            case 't':
                ++m_pos;
                if (!expect_literal_rest("rue")) return false;
                if constexpr (Keep) *out = true;
                return true;
            case 'f':
                ++m_pos;
                if (!expect_literal_rest("alse")) return false;
                if constexpr (Keep) *out = false;
                return true;
            case '"': {
                ++m_pos;
                if constexpr (Keep) {
                    // Unescaped into a reused buffer first, so the value's own
                    // string is allocated once at its final size.
                    m_text_buffer.clear();
                    if (!read_string(m_text_buffer)) return false;
                    *out = json::string_view(m_text_buffer);
                    return true;
                } else {
                    DiscardSink sink;
                    return read_string(sink);
                }
            }
            case '[': return read_array<Keep>(out);
            case '{': return read_object<Keep>(out);
            default: break;
        }
        if (peek() != '-' && !is_digit(peek())) return fail_next("expected value");
        Number number;
        if (!scan_number(number)) return false;
        if constexpr (Keep) return store_number(number, *out);
        return true;
    }

    // Integers stay integers while they fit (int64, then uint64), as the
    // generic JSON reader stores them; beyond that they become doubles.
    bool store_number(const Number& number, json::value& out) {
        if (!number.is_float && number.fits_u64) {
            constexpr auto i64_max = std::uint64_t(std::numeric_limits<std::int64_t>::max());
            if (!number.negative) {
                if (number.magnitude <= i64_max)
                    out = std::int64_t(number.magnitude);
                else
                    out = number.magnitude;
                return true;
            }
            if (number.magnitude <= i64_max) {
                out = -std::int64_t(number.magnitude);
                return true;
            }
            if (number.magnitude == i64_max + 1) {
                out = std::numeric_limits<std::int64_t>::min();
                return true;
            }
        }
        double value = 0;
        if (!to_double(number, value)) return false;
        out = value;
        return true;
    }

    // The elements (and member names) of the arrays and objects being kept
    // wait on m_values (and m_names) until their container closes; it is then
    // made at its final size with one allocation instead of growing.
    template <bool Keep>
    bool read_array(json::value* out) {
        if (!enter_nesting()) return false;
        ++m_pos;
        const std::size_t mark = m_values.size();
        for (bool first = true;; first = false) {
            bool more = false;
            if (!next_element(first, more)) return false;
            if (!more) break;
            if constexpr (Keep) {
                json::value element;
                if (!read_any<true>(&element)) return false;
                m_values.push_back(std::move(element));
            } else {
                if (!read_any<false>(nullptr)) return false;
            }
        }
        ++m_pos;  // ']'
        --m_depth;
        if constexpr (Keep) {
            const auto first = m_values.begin() + std::ptrdiff_t(mark);
            *out = json::array(std::make_move_iterator(first), std::make_move_iterator(m_values.end()));
            m_values.erase(first, m_values.end());
        }
        return true;
    }

    template <bool Keep>
    bool read_object(json::value* out) {
        if (!enter_nesting()) return false;
        ++m_pos;
        const std::size_t mark = m_values.size();
        const std::size_t name_mark = m_names.size();
        for (bool first = true;; first = false) {
            bool more = false;
            if (!next_key(first, more)) return false;
            if (!more) break;
            if (!expect_colon()) return false;
            if constexpr (Keep) {
                m_names.push_back(m_key);
                json::value member;
                if (!read_any<true>(&member)) return false;
                m_values.push_back(std::move(member));
            } else {
                if (!read_any<false>(nullptr)) return false;
            }
        }
        ++m_pos;  // '}'
        --m_depth;
        if constexpr (Keep) {
            const std::size_t count = m_values.size() - mark;
            json::object object(count);
            // A repeated name keeps its first place and takes the last value.
            for (std::size_t i = 0; i < count; ++i)
                object.insert_or_assign(m_names[name_mark + i], std::move(m_values[mark + i]));
            m_values.resize(mark);
            m_names.resize(name_mark);
            *out = std::move(object);
        }
        return true;
    }

    // ---- records -----------------------------------------------------------

    // A record in object or array form; read_field(i) reads field i in place.
    template <class ReadField>
    bool read_record(const RecordShape& shape, ReadField&& read_field) {
        skip_whitespace();
        if (at_end()) return fail_next("EOF while parsing a value");
        const std::size_t count = shape.keys.size();
        if (peek() == '[') {
            if (!enter_nesting()) return false;
            ++m_pos;
            for (std::size_t i = 0; i < count; ++i) {
                bool more = false;
                if (!next_element(i == 0, more)) return false;
                if (!more) {
                    ++m_pos;  // ']'
                    return fail(fmt::format("invalid length {}, expected struct {} with {} elements", i, shape.name,
                                            count));
                }
                if (!read_field(i)) return false;
            }
            if (!end_record_array()) return false;
            --m_depth;
            return true;
        }
        if (peek() == '{') {
            if (!enter_nesting()) return false;
            ++m_pos;
            std::uint32_t seen = 0;
            for (bool first = true;; first = false) {
                bool more = false;
                if (!next_key(first, more)) return false;
                if (!more) break;
                const auto known = std::ranges::find(shape.keys, std::string_view(m_key));
                if (known == shape.keys.end()) {
                    if (!expect_colon() || !read_any<false>(nullptr)) return false;
                    continue;
                }
                const auto index = std::size_t(known - shape.keys.begin());
                if (seen & (1u << index)) {
                    skip_whitespace();
                    return fail(fmt::format("duplicate field `{}`", *known));
                }
                seen |= 1u << index;
                if (!expect_colon() || !read_field(index)) return false;
            }
            ++m_pos;  // '}'
            --m_depth;
            for (std::size_t i = 0; i < count; ++i)
                if (!(seen & (1u << i))) return fail(fmt::format("missing field `{}`", shape.keys[i]));
            return true;
        }
        return invalid_type(fmt::format("struct {}", shape.name));
    }

    bool read_text(std::string& out) {
        skip_whitespace();
        if (at_end()) return fail_next("EOF while parsing a value");
        if (peek() != '"') return invalid_type("a string");
        ++m_pos;
        out.clear();
        return read_string(out);
    }

    bool read_bool(bool& out) {
        skip_whitespace();
        if (at_end()) return fail_next("EOF while parsing a value");
        if (peek() == 't') {
            ++m_pos;
            out = true;
            return expect_literal_rest("rue");
        }
        if (peek() == 'f') {
            ++m_pos;
            out = false;
            return expect_literal_rest("alse");
        }
        return invalid_type("a boolean");
    }

    bool read_u32(std::uint32_t& out) {
        skip_whitespace();
        if (at_end()) return fail_next("EOF while parsing a value");
        if (peek() != '-' && !is_digit(peek())) return invalid_type("u32");
        Number number;
        if (!scan_number(number)) return false;
        if (number.is_float) {
            double value = 0;
            if (!to_double(number, value)) return false;
            return fail(fmt::format("invalid type: floating point `{}`, expected u32", describe_float(value)));
        }
        // "-0" is zero; every other negative integer is out of range.
        const bool in_range = number.fits_u64 && number.magnitude <= u32_max && (!number.negative || number.magnitude == 0);
        if (!in_range) return fail(fmt::format("invalid value: integer `{}`, expected u32", number.text));
        out = std::uint32_t(number.magnitude);
        return true;
    }

    bool read_coordinates(Coordinates& out) {
        return read_record(coordinates_shape, [&](std::size_t field) {
            return field == 0 ? read_u32(out.column) : read_u32(out.row);
        });
    }

    bool read_details(StreamDeckPayloadDetails& out) {
        return read_record(details_shape, [&](std::size_t field) {
            switch (field) {
                case 0: return read_coordinates(out.coordinates);
                case 1: return read_bool(out.isInMultiAction);
                default: return read_any<true>(&out.settings);
            }
        });
    }

    bool read_payload(StreamDeckPayload& out) {
        return read_record(payload_shape, [&](std::size_t field) {
            switch (field) {
                case 0: return read_text(out.action);
                case 1: return read_text(out.context);
                case 2: return read_text(out.device);
                case 3: return read_text(out.event);
                default: return read_details(out.payload);
            }
        });
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
    int m_depth = 0;
    std::string m_key;          // the member name being matched, unescaped
    std::string m_text_buffer;  // a settings string being unescaped
    std::vector<json::value> m_values;
    std::vector<std::string> m_names;
    std::string m_error;
    std::size_t m_error_offset = 0;
};

}  // namespace

std::expected<StreamDeckPayload, std::string> read_stream_deck_payload(std::string_view text) {
    return Reader(text).read_document();
}

}  // namespace tarnwick::stream_deck
