#pragma once

// What the window and the module it loads into the web process
// (page_extension.cpp) agree on: the bridge script the module injects, the
// user message that carries one batch for the page, the channel that
// carries the batches after it, and where the module lives.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tarnwick::host::gtk::page_message {

// The module's initialization data: the page bridge script with the bridge
// token written in and the document token's placeholder left in place. The
// module writes a fresh document token in for each top-level document and
// runs the script there before any of the page's own.
inline constexpr const char* initialization_type = "s";
inline constexpr const char* document_token_placeholder = "@TARNWICK_DOCUMENT_TOKEN@";

// The message's name; its answer, once the page has run the batch, has the
// same name.
inline constexpr const char* batch_name = "tarnwick-batch";
// Its parameters: the token of the document the batch is for, then the
// batch's JSON text as bytes (no terminator, no check of the text on the
// way). The module hands it only to that document.
inline constexpr const char* parameters_type = "(say)";
// The message may carry one descriptor: the web process's end of a socket
// pair over which the window sends that document's later batches. The
// answer says whether the module took it, and whether the batch reached
// its document (false: that document had gone).
inline constexpr const char* answer_type = "(bb)";

// On the channel, each batch is a frame: its length in bytes (8 bytes, the
// machine's order: both ends are on this machine), then its text. The
// module answers each frame with one byte: frame_answer once the page has
// run it, frame_dropped when the channel's document had gone.
inline constexpr std::size_t frame_header_size = sizeof(std::uint64_t);
inline constexpr char frame_answer = 1;
inline constexpr char frame_dropped = 2;

inline std::array<char, frame_header_size> frame_header(std::uint64_t length) {
    std::array<char, frame_header_size> header{};
    std::memcpy(header.data(), &length, sizeof length);
    return header;
}

// Takes a channel's bytes as they arrive, in pieces of any size, and hands
// out each complete frame's text.
class FrameReader {
public:
    void take(const char* data, std::size_t size) { m_buffer.append(data, size); }

    // The next complete frame's text, valid until the next take() or
    // next(); false when none is complete yet.
    bool next(std::string_view& text) {
        if (m_start > 0 && m_start == m_buffer.size()) {
            m_buffer.clear();
            m_start = 0;
        }
        if (m_buffer.size() - m_start < frame_header_size) return false;
        std::uint64_t length = 0;
        std::memcpy(&length, m_buffer.data() + m_start, sizeof length);
        if (m_buffer.size() - m_start - frame_header_size < length) {
            // A long frame arrives in many pieces: what is behind us goes
            // before it is appended to again.
            m_buffer.erase(0, m_start);
            m_start = 0;
            return false;
        }
        text = std::string_view(m_buffer).substr(m_start + frame_header_size, length);
        m_start += frame_header_size + length;
        return true;
    }

private:
    std::string m_buffer;
    std::size_t m_start = 0;  // where the next frame begins in m_buffer
};
// The page's receiver, a property of the top frame's window that the
// bridge script defines.
inline constexpr const char* receiver_name = "__tarnwick_receive";

// The module's folder, relative to the program's folder, and its file.
inline constexpr const char* folder = "web-extension";
inline constexpr const char* file_name = "libtarnwick-page-delivery.so";

}  // namespace tarnwick::host::gtk::page_message
