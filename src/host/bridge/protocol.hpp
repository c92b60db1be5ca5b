#pragma once

// The host side of the page bridge, the same for every backend: the script
// injected into the page, the check of each incoming message's token, and
// the messages (and the script) that complete calls and deliver events in
// the page. The
// layout of the messages is in docs/page-bridge.md; a backend only carries
// the texts between these functions and its web view.
//
// Every page message is the token followed by the JSON text of the message
// (src/host/ipc_router.hpp). The token is random per process; it is written
// into the injected script's closure and never placed on a global, so only
// the top frame's own bridge can produce it. Thread-safe.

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

// The bridge library with the token written in.
[[nodiscard]] std::string page_script(std::string_view token);

// The JSON part of a page message, or nothing when the message does not
// start with the token.
[[nodiscard]] std::optional<std::string_view> authenticate_message(std::string_view message, std::string_view token);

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

// The script that hands the page a message given as JSON text (a batch),
// with one call of the receiver: the text goes as a string that the page
// parses.
[[nodiscard]] std::string text_script(std::string_view token, std::string_view message_text);

}  // namespace tarnwick::host::bridge
