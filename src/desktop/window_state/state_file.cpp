/*
 * Converts between the map of window records and the bytes of the state file. Encoding appends
 * each field through the put helpers; decoding pulls the fields back through ByteReader in the
 * same order, so both sides must change together. The reader remembers its first fault, and
 * decode_state_file returns that as its error instead of a partly filled map.
 */
#include "desktop/window_state/state_file.hpp"

#include "core/utf8.hpp"

#include <bit>
#include <cstdint>
#include <optional>

namespace tarnwick::desktop::window_state {
namespace {

// Little-endian whatever the machine: each byte placed by shifting.
void put_u64(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}
void put_i32(std::string& out, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) out += static_cast<char>((bits >> (8 * i)) & 0xff);
}
void put_f64(std::string& out, double value) { put_u64(out, std::bit_cast<std::uint64_t>(value)); }

// Reads the layout's fields in order. The first fault is recorded and every
// later read then yields zeros, so a caller checks error() once per step.
class ByteReader {
public:
    // Views the caller's bytes without copying them, so they must outlive the reader.
    explicit ByteReader(std::string_view bytes) : m_rest(bytes) {}

    [[nodiscard]] std::size_t remaining() const { return m_rest.size(); }
    [[nodiscard]] const std::optional<std::string>& error() const { return m_error; }

    std::uint64_t u64() { return little_endian(take(8)); }
    // Goes through uint32_t to keep the bit pattern: the bytes ff ff ff ff read as -1.
    std::int32_t i32() { return static_cast<std::int32_t>(static_cast<std::uint32_t>(little_endian(take(4)))); }
    double f64() { return std::bit_cast<double>(u64()); }
    bool boolean() {
        const auto byte = static_cast<std::uint8_t>(little_endian(take(1)));
        if (byte > 1) fault("invalid boolean byte " + std::to_string(byte));
        return byte == 1;
    }
    // The next count bytes; empty after a fault.
    std::string_view take(std::uint64_t count) {
        if (m_error) return {};
        // Compared at full 64-bit width before the casts to size_t, so an oversized length is
        // refused rather than cut down.
        if (count > m_rest.size()) {
            fault("the file ends early");
            return {};
        }
        auto part = m_rest.substr(0, static_cast<std::size_t>(count));
        m_rest.remove_prefix(static_cast<std::size_t>(count));
        return part;
    }
    void fault(std::string text) {
        if (!m_error) m_error = std::move(text);
    }

private:
    // Walks from the last byte to the first, so the first ends up lowest: 01 02 gives 0x0201. An
    // empty view gives 0, which is how reads after a fault yield zeros.
    static std::uint64_t little_endian(std::string_view bytes) {
        std::uint64_t value = 0;
        for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) value = (value << 8) | static_cast<unsigned char>(*it);
        return value;
    }

    std::string_view m_rest;
    std::optional<std::string> m_error;
};

WindowState read_record(ByteReader& in) {
    WindowState s;
    s.width = in.f64();
    s.height = in.f64();
    s.left = in.i32();
    s.top = in.i32();
    s.previous_left = in.i32();
    s.previous_top = in.i32();
    s.maximized = in.boolean();
    s.visible = in.boolean();
    s.decorated = in.boolean();
    s.fullscreen = in.boolean();
    return s;
}

}  // namespace

std::string encode_state_file(const StateMap& states) {
    std::string out;
    put_u64(out, states.size());
    for (const auto& [label, s] : states) {
        // The length counts bytes, not characters, since the reader takes exactly that many bytes.
        put_u64(out, label.size());
        out += label;
        put_f64(out, s.width);
        put_f64(out, s.height);
        put_i32(out, s.left);
        put_i32(out, s.top);
        put_i32(out, s.previous_left);
        put_i32(out, s.previous_top);
        for (bool flag : {s.maximized, s.visible, s.decorated, s.fullscreen}) out += static_cast<char>(flag ? 1 : 0);
    }
    return out;
}

Result<StateMap> decode_state_file(std::string_view bytes) {
    ByteReader in(bytes);
    // In a 56-byte file 48 bytes remain after the count and 48 / 44 is 1, so a count of 2 is
    // refused below.
    const std::uint64_t count = in.u64();
    // Every entry takes at least min_entry_size bytes: a count the rest of
    // the file cannot hold is refused before anything is built for it.
    if (!in.error() && count > in.remaining() / min_entry_size)
        in.fault("the entry count " + std::to_string(count) + " does not fit the file");
    StateMap states;
    for (std::uint64_t i = 0; i < count && !in.error(); ++i) {
        const std::string_view label = in.take(in.u64());
        if (!in.error() && !is_valid_utf8(label)) in.fault("a window label is not UTF-8");
        const WindowState record = read_record(in);
        // The record may hold zeros from failed reads, so it is stored only while no fault is
        // recorded.
        if (!in.error()) states.insert_or_assign(std::string(label), record);
    }
    if (!in.error() && in.remaining() != 0) in.fault(std::to_string(in.remaining()) + " bytes after the last entry");
    if (in.error()) return fail(*in.error());
    return states;
}

}  // namespace tarnwick::desktop::window_state
