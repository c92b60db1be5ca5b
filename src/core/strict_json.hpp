#pragma once

// The strict JSON reader behind the texts whose error messages reach a
// client (the plug-in's action events and its connect request). One pass
// over the text builds the records directly and stops at the first fault,
// whose message carries the position " at line L column C" (lines from 1,
// the column in bytes within its line).
//
// A record is read in either of two forms: an object whose members are named
// by the record's field keys (other members are read and discarded, a known
// key met twice is an error, a missing required field is an error when the
// object closes), or an array whose elements are the fields in declaration
// order. Not thread-safe: one Reader per text.

#include "core/json.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::strict_json {

// Arrays and objects nest at most this deep in the whole document, the
// records' own levels included; deeper input is refused before it can use up
// the stack.
constexpr int max_depth = 128;

class Reader;

enum class Presence : std::uint8_t {
    required,  // a missing member is "missing field `key`"
    optional,  // a missing member leaves the field as the record was made
};

// One field of a record: its member name (also its place in the array form,
// by its index in the table) and how its value is read into the record.
template <class Record>
struct Field {
    std::string_view key;
    bool (*read)(Reader&, Record&);
    Presence presence = Presence::required;
};

// Every read_* member reads one value after optional whitespace. It returns
// false after recording the first fault; the caller then returns at once and
// takes the text from error().
class Reader {
public:
    explicit Reader(std::string_view text) noexcept : m_text(text) {}

    // The first fault: its message, then " at line L column C".
    [[nodiscard]] std::string error() const;

    // Only whitespace may follow.
    [[nodiscard]] bool expect_end();

    // A JSON string, unescaped ("a string" when another kind is met).
    [[nodiscard]] bool read_string(std::string& out);
    // A JSON string, or null for none.
    [[nodiscard]] bool read_optional_string(std::optional<std::string>& out);
    // true or false ("a boolean").
    [[nodiscard]] bool read_bool(bool& out);
    // An integer from 0 to 4294967295 ("u32"); "-0" is zero.
    [[nodiscard]] bool read_u32(std::uint32_t& out);
    // Any JSON value; objects keep their members in document order, and a
    // repeated member name keeps its first place and takes the last value.
    [[nodiscard]] bool read_any(json::value& out);
    // Any JSON value, checked and dropped.
    [[nodiscard]] bool skip_any();

    // A record named `name` ("struct {name}" in messages) in object or array
    // form; at most 32 fields.
    template <class Record, std::size_t N>
    [[nodiscard]] bool read_record(std::string_view name, const std::array<Field<Record>, N>& fields, Record& out);

private:
    // A number as scanned: its text and, for an integer, its magnitude.
    struct Number {
        std::string_view text;
        bool negative = false;
        bool is_float = false;
        bool fits_u64 = true;
        std::uint64_t magnitude = 0;
    };

    std::string position_suffix(std::size_t offset) const;
    bool fail_at(std::size_t offset, std::string message);
    // The fault is at the byte read last.
    bool fail(std::string message);
    // The fault is at the next byte, which was looked at but not taken.
    bool fail_next(std::string message);

    [[nodiscard]] bool at_end() const { return m_pos >= m_text.size(); }
    [[nodiscard]] char peek() const { return m_text[m_pos]; }
    void skip_whitespace();
    bool enter_nesting();
    bool expect_literal_rest(std::string_view rest);

    bool read_hex4(std::uint32_t& value);
    template <class Sink>
    bool read_escape(Sink& out);
    template <class Sink>
    bool read_string_rest(Sink& out);

    bool scan_number(Number& number);
    bool to_double(const Number& number, double& value);
    bool store_number(const Number& number, json::value& out);

    // Reads the value met where `expected` was, then reports it.
    bool invalid_type(std::string_view expected);

    template <bool Keep>
    bool read_any_value(json::value* out);
    template <bool Keep>
    bool read_array(json::value* out);
    template <bool Keep>
    bool read_object(json::value* out);

    bool next_element(bool first, bool& more);
    bool next_key(bool first, bool& more);
    bool expect_colon();

    // The pieces of read_record, out of line: the ones above are inline in
    // the reader's own loops.
    bool begin_record(std::string_view name, char& open);
    bool record_next_element(bool first, bool& more);
    bool record_array_too_short(std::string_view name, std::size_t length, std::size_t expected);
    bool end_record_array();
    bool record_next_key(bool first, bool& more);
    bool record_colon();
    bool duplicate_field(std::string_view key);
    void end_record_object();
    bool missing_field(std::string_view key);

    std::string_view m_text;
    std::size_t m_pos = 0;
    int m_depth = 0;
    std::string m_key;          // the member name being matched, unescaped
    std::string m_text_buffer;  // a string value being unescaped
    // The elements (and member names) of the arrays and objects being kept
    // wait here until their container closes; it is then made at its final
    // size with one allocation instead of growing.
    std::vector<json::value> m_values;
    std::vector<std::string> m_names;
    std::string m_error;
    std::size_t m_error_offset = 0;
};

template <class Record, std::size_t N>
bool Reader::read_record(std::string_view name, const std::array<Field<Record>, N>& fields, Record& out) {
    static_assert(N <= 32, "the fields seen are kept in 32 bits");
    char open = 0;
    if (!begin_record(name, open)) return false;
    if (open == '[') {
        for (std::size_t i = 0; i < N; ++i) {
            bool more = false;
            if (!record_next_element(i == 0, more)) return false;
            if (!more) return record_array_too_short(name, i, N);
            if (!fields[i].read(*this, out)) return false;
        }
        return end_record_array();
    }
    std::uint32_t seen = 0;
    for (bool first = true;; first = false) {
        bool more = false;
        if (!record_next_key(first, more)) return false;
        if (!more) break;
        std::size_t index = 0;
        while (index < N && fields[index].key != m_key) ++index;
        if (index == N) {
            if (!record_colon() || !skip_any()) return false;
            continue;
        }
        const std::uint32_t bit = std::uint32_t{1} << index;
        if (seen & bit) return duplicate_field(fields[index].key);
        seen |= bit;
        if (!record_colon() || !fields[index].read(*this, out)) return false;
    }
    end_record_object();
    for (std::size_t i = 0; i < N; ++i)
        if (!(seen & (std::uint32_t{1} << i)) && fields[i].presence == Presence::required)
            return missing_field(fields[i].key);
    return true;
}

// Exactly one record, optionally surrounded by whitespace; the error is the
// reader's message with its position.
template <class Record, std::size_t N>
[[nodiscard]] std::expected<Record, std::string> read_document(std::string_view text, std::string_view name,
                                                               const std::array<Field<Record>, N>& fields) {
    Reader reader(text);
    Record record{};
    if (reader.read_record(name, fields, record) && reader.expect_end()) return record;
    return std::unexpected(reader.error());
}

}  // namespace tarnwick::strict_json
