#include "host/bridge/protocol.hpp"

#include "core/utf8.hpp"
#include "host/bridge/script_template.hpp"

#include <sodium.h>

#include <array>

namespace tarnwick::host::bridge {
namespace {

constexpr std::string_view token_placeholder = "@TARNWICK_BRIDGE_TOKEN@";

// The token is hex, so it needs no escaping inside the string literal; JSON
// text is valid script.
std::string receive_call_start(std::string_view document_token) {
    std::string script = "window.__tarnwick_receive && window.__tarnwick_receive(\"";
    script += document_token;
    script += "\", ";
    return script;
}

constexpr std::string_view receive_call_end = ");";

constexpr std::string_view batch_start = R"({"kind":"batch","messages":[)";
constexpr std::string_view batch_end = "]}";

// Appends text (JSON) to script as the inside of a double-quoted script
// string. JSON text written by the serializer has no raw control
// characters; the line and paragraph separators are escaped for script
// engines older than the rule that allows them in strings.
void append_string_content(std::string& script, std::string_view text) {
    script.reserve(script.size() + text.size() + text.size() / 4);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' || c == '\\') {
            script += '\\';
            script += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            constexpr std::string_view hex = "0123456789abcdef";
            script += "\\u00";
            script += hex[static_cast<unsigned char>(c) >> 4];
            script += hex[static_cast<unsigned char>(c) & 0xF];
        } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
                   (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            script += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            script += c;
        }
    }
}

// The message's JSON text as the page can read it. The serializer copies
// a string's bytes as they are, and the page reads a batch whole: one
// event with bytes that are not UTF-8 (a launch argument, a file name, a
// server's reason phrase) made the whole batch unreadable, and every event
// in it was lost. Such bytes become U+FFFD; JSON's own characters are
// ASCII, so the text stays the same JSON.
std::string as_utf8(std::string text) {
    if (is_valid_utf8(text)) return text;
    return to_utf8_lossy(text);
}

}  // namespace

Result<std::string> make_token() {
    // libsodium's generator reads the system's random source (getrandom on
    // Linux, RtlGenRandom on Windows).
    if (sodium_init() < 0) return fail("cannot make the page bridge token: the random source is not available");
    std::array<unsigned char, token_length / 2> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    std::string token(token_length + 1, '\0');  // sodium_bin2hex writes a terminator
    sodium_bin2hex(token.data(), token.size(), bytes.data(), bytes.size());
    token.resize(token_length);
    return token;
}

std::string page_script(std::string_view token, std::string_view document_token) {
    std::string script(script_template());
    if (auto at = script.find(token_placeholder); at != std::string::npos)
        script.replace(at, token_placeholder.size(), token);
    if (!document_token.empty())
        if (auto at = script.find(document_token_placeholder); at != std::string::npos)
            script.replace(at, document_token_placeholder.size(), document_token);
    return script;
}

std::optional<PageMessage> authenticate_message(std::string_view message, std::string_view token) {
    if (token.empty() || message.size() < token.size() + token_length) return std::nullopt;
    // Compares in constant time, so the time taken says nothing about how
    // much of a guessed token was right.
    if (sodium_memcmp(message.data(), token.data(), token.size()) != 0) return std::nullopt;
    const auto document = message.substr(token.size(), token_length);
    if (document.find_first_not_of("0123456789abcdef") != std::string_view::npos) return std::nullopt;
    return PageMessage{document, message.substr(token.size() + token_length)};
}

bool is_document_message(std::string_view json_text) { return json_text == R"({"kind":"document"})"; }

std::string reply_message(std::uint64_t id, bool ok, const json::value& value) {
    json::object message;
    message["kind"] = "reply";
    message["id"] = id;
    message["ok"] = ok;
    message["value"] = value;
    return as_utf8(json::serialize(message));
}

std::string event_message(std::string_view event, const std::optional<std::string>& source,
                          const json::value& payload) {
    json::object message;
    message["kind"] = "event";
    message["event"] = event;
    message["windowLabel"] = source ? json::value(*source) : json::value(nullptr);
    message["payload"] = payload;
    return as_utf8(json::serialize(message));
}

BatchText::BatchText() : m_text(batch_start) {}

void BatchText::add(std::string_view message) {
    if (m_count++ > 0) m_text += ',';
    m_text += message;
}

std::string BatchText::finish() && {
    m_text += batch_end;
    return std::move(m_text);
}

// The text goes as a string that the page parses as JSON: the engine reads
// a large JSON text two to four times faster than the same text as a
// script's object literal, which it must compile first.
std::string text_script(std::string_view document_token, std::string_view message_text) {
    std::string script = receive_call_start(document_token);
    script += '"';
    append_string_content(script, message_text);
    script += '"';
    script += receive_call_end;
    return script;
}

}  // namespace tarnwick::host::bridge
