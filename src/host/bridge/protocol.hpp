#pragma once

// The host side of the page bridge, the same for every backend: the script
// injected into the page, the check of each incoming message's token, and
// the messages (and the script) that complete calls and deliver events in
// the page. The
// layout of the messages is in docs/page-bridge.md; a backend only carries
// the texts between these functions and its web view.
//
// Every page message is the bridge token, then the token of the document
// that sent it, then the JSON text of the message (src/host/ipc_router.hpp).
// The bridge token is random per process; it is written into the injected
// script's closure and never placed on a global, so only the top frame's
// own bridge can produce it. The document token is random per document
// (drawn by the web process's module, or by the script itself where the
// host cannot write one in per document); what the host sends the page
// carries it, and the page's receiver takes only its own. Thread-safe.

#include "core/error.hpp"
#include "core/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::host::bridge {

inline constexpr std::size_t token_length = 32;  // hex digits: 128 random bits

// A fresh token from the system's random source.
[[nodiscard]] Result<std::string> make_token();

// The bridge library with the bridge token written in, and the document
// token if one is given (otherwise the script draws its own).
[[nodiscard]] std::string page_script(std::string_view token, std::string_view document_token = {});
// The placeholder of the document token in page_script(token)'s text, for
// a module that writes a token in per document.
inline constexpr std::string_view document_token_placeholder = "@TARNWICK_DOCUMENT_TOKEN@";

// A page message's parts once its bridge token was checked.
struct PageMessage {
    std::string_view document_token;
    std::string_view json_text;
};
// The parts of a page message, or nothing when the message does not start
// with the bridge token and a well-formed document token.
[[nodiscard]] std::optional<PageMessage> authenticate_message(std::string_view message, std::string_view token);
// Whether a page message (its JSON part) is the first message of every
// document's bridge, which says only that the document exists.
[[nodiscard]] bool is_document_message(std::string_view json_text);

// The messages of the host to the page, as JSON text: complete call `id`,
// or deliver an event (source: the emitting window's label, none for
// application-wide events). The text is always UTF-8: bytes of a string
// that are not become U+FFFD, so that a message never spoils the batch it
// goes in.
[[nodiscard]] std::string reply_message(std::uint64_t id, bool ok, const json::value& value);
[[nodiscard]] std::string event_message(std::string_view event, const std::optional<std::string>& source,
                                        const json::value& payload);

// Several messages for the page in one "batch" message, in the order added,
// as JSON text.
class BatchText {
public:
    BatchText();
    // message: the JSON text of one reply or event message.
    void add(std::string_view message);
    [[nodiscard]] bool empty() const { return m_count == 0; }
    [[nodiscard]] std::size_t size() const { return m_count; }
    [[nodiscard]] std::string finish() &&;

private:
    std::string m_text;
    std::size_t m_count = 0;
};

// The script that hands the document a message given as JSON text (a
// batch), with one call of the receiver: the text goes as a string that the
// page parses. The receiver takes it only in the document whose token is
// document_token; the script's value is then true.
[[nodiscard]] std::string text_script(std::string_view document_token, std::string_view message_text);

}  // namespace tarnwick::host::bridge
