/*
 * Walks a JSON text once from left to right, with m_pos on the next unread byte and never moving
 * back. A failing step stores its message and offset through fail or fail_next and returns false,
 * which its callers pass on at once. Typed readers such as read_u32 accept one kind of value and
 * hand other kinds to invalid_type, which describes what it finds. The record steps and
 * read_any_value share the handling of commas, keys and depth. Values of nested arrays and objects
 * are gathered on m_values and m_names, which work as stacks. The value readers stop where their
 * value ends, so expect_end has to follow the last one.
 */
#include "core/strict_json.hpp"

#include "core/ascii.hpp"
#include "core/escape.hpp"
#include "core/json_describe.hpp"
#include "core/utf8.hpp"

#include <spdlog/fmt/fmt.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <limits>
#include <system_error>
#include <utility>

// The plug-in's error answers carry this reader's message texts, so the
// reader is our own rather than the generic JSON parser.

namespace tarnwick::strict_json {
namespace {

constexpr std::uint64_t u32_max = std::numeric_limits<std::uint32_t>::max();

using ascii::is_digit;

// Appends a code point (never a surrogate) as UTF-8.
template <class Sink>
void append_code_point(Sink& out, std::uint32_t cp) {
    std::array<char, 4> buf{};
    std::size_t n = 0;
    // The lead byte carries the top bits and each byte after it six more: U+20AC becomes E2 82 AC,
    // U+1F600 becomes F0 9F 98 80.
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
    // These are the two calls the string readers make on a sink, so a skipped string goes through
    // the same checks without being stored.
    void append(std::string_view) {}
    void push_back(char) {}
};

// Roughly log10 of a number's magnitude: enough to tell an overflow from
// an underflow.
long decimal_exponent(std::string_view text) {
    if (text.starts_with('-')) text.remove_prefix(1);
    const auto mantissa_end = std::min(text.find_first_of("eE"), text.size());
    const std::string_view mantissa = text.substr(0, mantissa_end);
    const auto dot = std::min(mantissa.find('.'), mantissa.size());
    long exponent = 0;
    // Digits before the dot count upwards and zeros after it count downwards: "123.4" gives 2,
    // "0.001" gives -3. An all-zero mantissa counts as 0.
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

}  // namespace

// ---- errors and position ------------------------------------------------------

std::string Reader::error() const { return m_error + position_suffix(m_error_offset); }

// Lines from 1, the column in bytes within its line up to the offset.
std::string Reader::position_suffix(std::size_t offset) const {
    const std::string_view before = m_text.substr(0, offset);
    const auto line = 1 + std::count(before.begin(), before.end(), '\n');
    const auto last_newline = before.rfind('\n');
    const auto column = last_newline == std::string_view::npos ? offset : offset - (last_newline + 1);
    return fmt::format(" at line {} column {}", line, column);
}

bool Reader::fail_at(std::size_t offset, std::string message) {
    m_error = std::move(message);
    m_error_offset = offset;
    return false;
}

bool Reader::fail(std::string message) { return fail_at(m_pos, std::move(message)); }

// For a byte only peeked at: the offset steps past it, so its column counts from 1, just as after
// a consumed byte. In "[1,]" the bracket at offset 3 is reported as column 4. At the end of the
// text the offset stays at the end.
bool Reader::fail_next(std::string message) { return fail_at(std::min(m_pos + 1, m_text.size()), std::move(message)); }

// ---- whitespace, nesting, literals ------------------------------------------------

inline void Reader::skip_whitespace() {
    while (m_pos < m_text.size()) {
        const char c = m_text[m_pos];
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r') break;
        ++m_pos;
    }
}

inline bool Reader::enter_nesting() {
    // Checked with the opening bracket still unread, so the error points at it. A success must be
    // paired with one --m_depth at the closing bracket, or siblings would use up the limit meant
    // for nesting.
    if (m_depth == max_depth) return fail_next("recursion limit exceeded");
    ++m_depth;
    return true;
}

bool Reader::expect_end() {
    skip_whitespace();
    if (!at_end()) return fail_next("trailing characters");
    return true;
}

// The rest of a literal after its first letter.
inline bool Reader::expect_literal_rest(std::string_view rest) {
    // A wrong letter is consumed before it is reported, so the column is that of the letter. What
    // follows the literal, as in "nullx", is left to the next step.
    for (char expected : rest) {
        if (at_end()) return fail("EOF while parsing a value");
        if (m_text[m_pos++] != expected) return fail("expected ident");
    }
    return true;
}

// ---- strings --------------------------------------------------------------------

inline bool Reader::read_hex4(std::uint32_t& value) {
    // The subtraction cannot wrap, as m_pos stays within the text. Too short a rest moves m_pos to
    // the end so that the error is reported there, even if one of the remaining characters is no
    // hex digit.
    if (m_text.size() - m_pos < 4) {
        m_pos = m_text.size();
        return fail("EOF while parsing a string");
    }
    value = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = m_text[m_pos++];
        const int digit = ascii::hex_value(c);
        if (digit < 0) return fail("invalid escape");
        value = (value << 4) | std::uint32_t(digit);
    }
    return true;
}

// After the backslash.
template <class Sink>
inline bool Reader::read_escape(Sink& out) {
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
    // A high surrogate takes its low partner along further down, so a low one met here stands
    // alone.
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
        // D83D followed by DE00 gives 10000 + (3D << 10) + 200 = 1F600, all in hex.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    append_code_point(out, cp);
    return true;
}

// After the opening quote; appends the unescaped content to out.
template <class Sink>
inline bool Reader::read_string_rest(Sink& out) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(m_text.data());
    const std::size_t size = m_text.size();
    std::size_t run = m_pos;  // start of the bytes not yet appended
    while (true) {
        // Plain bytes are only stepped over here and appended later as one run. For ab\tcd the
        // sink gets "ab", the tab, then "cd".
        while (m_pos < size) {
            const unsigned char b = bytes[m_pos];
            if (b == '"' || b == '\\' || b < 0x20) break;
            if (b < 0x80) {
                ++m_pos;
                continue;
            }
            // Bytes from 0x80 up must form a whole UTF-8 sequence, as a length of 0 refuses the
            // string; stepping by len keeps m_pos off the middle of a character.
            const std::size_t len = utf8_sequence_length(m_text.substr(m_pos));
            if (len == 0) {
                ++m_pos;
                return fail("invalid unicode code point");
            }
            m_pos += len;
        }
        if (m_pos >= size) return fail("EOF while parsing a string");
        // Appended before the stop byte is looked at, so out may hold a partial string when the
        // read fails. It is not cleared here either; callers start with an empty one.
        out.append(m_text.substr(run, m_pos - run));
        const unsigned char b = bytes[m_pos++];
        if (b == '"') return true;
        if (b < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
        if (!read_escape(out)) return false;
        run = m_pos;
    }
}

// ---- numbers --------------------------------------------------------------------

// At a '-' or a digit; the grammar of JSON numbers.
inline bool Reader::scan_number(Number& number) {
    // Fields are set but not reset, so the caller passes a fresh Number. begin lies before the
    // sign, which makes number.text the number as written.
    const std::size_t begin = m_pos;
    if (peek() == '-') {
        number.negative = true;
        ++m_pos;
    }
    if (at_end()) return fail("EOF while parsing a value");
    const char first = peek();
    if (first == '0') {
        ++m_pos;
        // A leading zero must stand alone: "0" and "0.5" pass, "01" is refused.
        if (!at_end() && is_digit(peek())) return fail_next("invalid number");
    } else if (first >= '1' && first <= '9') {
        std::uint64_t magnitude = 0;
        while (!at_end() && is_digit(peek())) {
            const auto digit = std::uint64_t(peek() - '0');
            // Tested before multiplying. With 1844674407370955161 read so far, a next digit of 5
            // still fits, giving the largest uint64, and 6 does not. From then on magnitude may
            // wrap, which is why it is replaced by 0 below.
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
bool Reader::to_double(const Number& number, double& value) {
    const char* first = number.text.data();
    const char* last = first + number.text.size();
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec == std::errc{} && end == last) return true;
    if (ec != std::errc::result_out_of_range) return fail("invalid number");
    // The estimate only needs the right sign, because doubles overflow near 1e308 and underflow
    // near 1e-324. "1e400" gives 400 and is refused; "-1e-400" gives -400 and becomes -0.0.
    if (decimal_exponent(number.text) > 0) return fail("number out of range");
    value = number.negative ? -0.0 : 0.0;
    return true;
}

// Integers stay integers while they fit (int64, then uint64), as the
// generic JSON reader stores them; beyond that they become doubles.
inline bool Reader::store_number(const Number& number, json::value& out) {
    if (!number.is_float && number.fits_u64) {
        constexpr auto i64_max = std::uint64_t(std::numeric_limits<std::int64_t>::max());
        if (!number.negative) {
            if (number.magnitude <= i64_max)
                out = std::int64_t(number.magnitude);
            else
                out = number.magnitude;
            return true;
        }
        // The integer "-0" is stored as plain 0 here, whereas "-0.0" goes through to_double and
        // keeps its sign.
        if (number.magnitude <= i64_max) {
            out = -std::int64_t(number.magnitude);
            return true;
        }
        // The lowest int64 has a magnitude one above the highest, so it cannot be made by negating
        // an int64. Anything lower falls through to a double.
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

// ---- found-value descriptions ---------------------------------------------------

bool Reader::invalid_type(std::string_view expected) {
    // The value met is described the way every other reader message
    // describes a JSON value, so it is built as one.
    json::value found;
    // Needs whitespace skipped and at least one byte left. A scalar is read in full first, so a
    // malformed one reports its own syntax error, not a type mismatch: "nul" where a string is
    // wanted fails as an unfinished value.
    switch (peek()) {
        case 'n':
            ++m_pos;
            if (!expect_literal_rest("ull")) return false;
            break;
        case 't':
            ++m_pos;
            if (!expect_literal_rest("rue")) return false;
            found = true;
            break;
        case 'f':
            ++m_pos;
            if (!expect_literal_rest("alse")) return false;
            found = false;
            break;
        case '"':
            ++m_pos;
            m_text_buffer.clear();
            if (!read_string_rest(m_text_buffer)) return false;
            found = json::string_view(m_text_buffer);
            break;
        // An array or object is named by its kind alone, before it is read.
        case '[': found.emplace_array(); break;
        case '{': found.emplace_object(); break;
        default: {
            if (peek() != '-' && !is_digit(peek())) return fail_next("expected value");
            Number number;
            if (!scan_number(number) || !store_number(number, found)) return false;
        }
    }
    return fail(tarnwick::invalid_type(found, expected));
}

// ---- typed values ---------------------------------------------------------------

bool Reader::read_string(std::string& out) {
    skip_whitespace();
    if (at_end()) return fail_next("EOF while parsing a value");
    if (peek() != '"') return invalid_type("a string");
    ++m_pos;
    out.clear();
    return read_string_rest(out);
}

bool Reader::read_optional_string(std::optional<std::string>& out) {
    skip_whitespace();
    if (at_end()) return fail_next("EOF while parsing a value");
    if (peek() == '"') {
        ++m_pos;
        return read_string_rest(out.emplace());
    }
    if (peek() == 'n') {
        ++m_pos;
        // Reset before the rest of the literal is checked, so out counts only if the call returns
        // true. read_bool sets its result equally early.
        out.reset();
        return expect_literal_rest("ull");
    }
    return invalid_type("a string");
}

bool Reader::read_bool(bool& out) {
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

bool Reader::read_u32(std::uint32_t& out) {
    skip_whitespace();
    if (at_end()) return fail_next("EOF while parsing a value");
    if (peek() != '-' && !is_digit(peek())) return invalid_type("u32");
    Number number;
    if (!scan_number(number)) return false;
    // A fraction or exponent is refused even if the value is whole, as in "1.0" or "1e3". It is
    // converted only to be described, and "1e400" already fails in that conversion with its own
    // message.
    if (number.is_float) {
        json::value found;
        if (!store_number(number, found)) return false;
        return fail(tarnwick::invalid_type(found, "u32"));
    }
    // "-0" is zero; every other negative integer is out of range. The value
    // is shown as written, even beyond 64 bits (cut if it is long).
    const bool in_range = number.fits_u64 && number.magnitude <= u32_max && (!number.negative || number.magnitude == 0);
    // The test above needs fits_u64, as a number too large for 64 bits has magnitude 0 and would
    // pass for zero. 4294967295 is the largest value accepted.
    if (!in_range)
        return fail(fmt::format("invalid value: integer `{}`, expected u32", tarnwick::bounded(number.text)));
    out = std::uint32_t(number.magnitude);
    return true;
}

// ---- records --------------------------------------------------------------------

bool Reader::begin_record(std::string_view name, char& open) {
    skip_whitespace();
    if (at_end()) return fail_next("EOF while parsing a value");
    open = peek();
    if (open != '[' && open != '{') return invalid_type(fmt::format("struct {}", name));
    // Depth is taken here and given back by end_record_object or end_record_array, according to
    // the bracket reported in open.
    if (!enter_nesting()) return false;
    ++m_pos;
    return true;
}

bool Reader::record_array_too_short(std::string_view name, std::size_t length, std::size_t expected) {
    // The bracket is consumed so that the column includes it. m_depth stays raised, as the read
    // has failed.
    ++m_pos;  // ']'
    return fail(fmt::format("invalid length {}, expected struct {} with {} elements", length, name, expected));
}

bool Reader::duplicate_field(std::string_view key) {
    skip_whitespace();
    return fail(fmt::format("duplicate field `{}`", key));
}

void Reader::end_record_object() {
    // Not checked here: the caller must have had more == false from record_next_key, which leaves
    // m_pos on the brace.
    ++m_pos;  // '}'
    --m_depth;
}

// The steps the records' template takes go through these out-of-line calls,
// so that the inline versions stay inline in the hot loops of this file.
bool Reader::record_next_element(bool first, bool& more) { return next_element(first, more); }

bool Reader::record_next_key(bool first, bool& more) { return next_key(first, more); }

bool Reader::record_colon() { return expect_colon(); }

bool Reader::missing_field(std::string_view key) { return fail(fmt::format("missing field `{}`", key)); }

// ---- arrays and objects -----------------------------------------------------------

// Before each element: whether another one follows (false at the ']',
// which is left for the caller).
bool Reader::next_element(bool first, bool& more) {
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
bool Reader::next_key(bool first, bool& more) {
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
    // m_key is shared by nested objects, so the caller must use or copy it before reading the
    // value, which may hold an object of its own.
    m_key.clear();
    more = true;
    return read_string_rest(m_key);
}

inline bool Reader::expect_colon() {
    skip_whitespace();
    if (at_end()) return fail_next("EOF while parsing an object");
    if (peek() != ':') return fail_next("expected `:`");
    ++m_pos;
    return true;
}

// The closing bracket of a record in array form, after its last field.
bool Reader::end_record_array() {
    skip_whitespace();
    if (at_end()) return fail_next("EOF while parsing a list");
    if (peek() == ']') {
        ++m_pos;
        --m_depth;
        return true;
    }
    if (peek() == ',') {
        // Two mistakes are told apart past the comma: "[1,2,]" has a trailing comma, while
        // "[1,2,3]" for two fields has an element too many and gets the message below.
        ++m_pos;
        skip_whitespace();
        if (!at_end() && peek() == ']') return fail_next("trailing comma");
    }
    return fail_next("trailing characters");
}

// ---- any JSON value -------------------------------------------------------------

// Reads any JSON value into out when Keep, or only checks it.
template <bool Keep>
bool Reader::read_any_value(json::value* out) {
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
                if (!read_string_rest(m_text_buffer)) return false;
                *out = json::string_view(m_text_buffer);
                return true;
            } else {
                DiscardSink sink;
                return read_string_rest(sink);
            }
        }
        case '[': return read_array<Keep>(out);
        case '{': return read_object<Keep>(out);
        default: break;
    }
    if (peek() != '-' && !is_digit(peek())) return fail_next("expected value");
    Number number;
    if (!scan_number(number)) return false;
    // Without Keep only the grammar is checked, so "1e400" passes skip_any but fails in read_any
    // as out of range.
    if constexpr (Keep) return store_number(number, *out);
    return true;
}

template <bool Keep>
bool Reader::read_array(json::value* out) {
    if (!enter_nesting()) return false;
    ++m_pos;
    // m_values is a stack shared by the nesting levels, and this array owns what lies above mark.
    // For [1,[2,3],4] the inner array starts at mark 1, takes 2 and 3 off again, and leaves 1 for
    // the outer one.
    const std::size_t mark = m_values.size();
    for (bool first = true;; first = false) {
        bool more = false;
        if (!next_element(first, more)) return false;
        if (!more) break;
        if constexpr (Keep) {
            // A local, not a slot in m_values: reading a nested value can grow the vector and move
            // its slots.
            json::value element;
            if (!read_any_value<true>(&element)) return false;
            m_values.push_back(std::move(element));
        } else {
            if (!read_any_value<false>(nullptr)) return false;
        }
    }
    ++m_pos;  // ']'
    --m_depth;
    if constexpr (Keep) {
        const auto first = m_values.begin() + std::ptrdiff_t(mark);
        *out = json::array(std::make_move_iterator(first), std::make_move_iterator(m_values.end()));
        // The moved-from slots have to go, or the enclosing array or object would take them for
        // elements of its own.
        m_values.erase(first, m_values.end());
    }
    return true;
}

template <bool Keep>
bool Reader::read_object(json::value* out) {
    if (!enter_nesting()) return false;
    ++m_pos;
    const std::size_t mark = m_values.size();
    // Names have a stack and a mark of their own. Nested objects remove their entries before
    // returning, so the name at name_mark + i belongs to the value at mark + i.
    const std::size_t name_mark = m_names.size();
    for (bool first = true;; first = false) {
        bool more = false;
        if (!next_key(first, more)) return false;
        if (!more) break;
        if (!expect_colon()) return false;
        if constexpr (Keep) {
            // Saved before the value is read, as a nested object overwrites m_key.
            m_names.push_back(m_key);
            json::value member;
            if (!read_any_value<true>(&member)) return false;
            m_values.push_back(std::move(member));
        } else {
            if (!read_any_value<false>(nullptr)) return false;
        }
    }
    ++m_pos;  // '}'
    --m_depth;
    if constexpr (Keep) {
        const std::size_t count = m_values.size() - mark;
        // For {"a":1,"b":2,"a":3} count is 3 and the object ends as a = 3, b = 2.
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

bool Reader::read_any(json::value& out) { return read_any_value<true>(&out); }

// The null pointer is never followed, since the writes through out depend on Keep.
bool Reader::skip_any() { return read_any_value<false>(nullptr); }

}  // namespace tarnwick::strict_json
