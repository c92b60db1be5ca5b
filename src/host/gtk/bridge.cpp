#include "host/gtk/bridge.hpp"

#include "core/log.hpp"
#include "host/gtk/bridge_script.hpp"
#include "host/gtk/compat.hpp"
#include "host/gtk/gobject.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <memory>

namespace tarnwick::host::gtk {
namespace {

constexpr std::string_view log_target = "tarnwick::host::gtk::bridge";
constexpr std::string_view token_placeholder = "@TARNWICK_BRIDGE_TOKEN@";

// Compares without stopping at the first difference, so the time taken says
// nothing about how much of a guessed token was right.
bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

struct UserScriptUnref {
    void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};

}  // namespace

Result<std::string> make_bridge_token() {
    std::array<unsigned char, bridge_token_length / 2> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail("cannot make the page bridge token", std::error_code(errno, std::generic_category()));
        }
        filled += static_cast<std::size_t>(got);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string token;
    token.reserve(bridge_token_length);
    for (unsigned char byte : bytes) {
        token.push_back(digits[byte >> 4]);
        token.push_back(digits[byte & 0x0f]);
    }
    return token;
}

std::string bridge_script(std::string_view token) {
    std::string script(bridge_script_template());
    if (auto at = script.find(token_placeholder); at != std::string::npos)
        script.replace(at, token_placeholder.size(), token);
    return script;
}

std::optional<std::string_view> authenticate_message(std::string_view message, std::string_view token) {
    if (token.empty() || message.size() < token.size()) return std::nullopt;
    if (!same_secret(message.substr(0, token.size()), token)) return std::nullopt;
    return message.substr(token.size());
}

namespace {

std::string receive_call(std::string_view token, const json::object& message) {
    // The token is hex, so it needs no escaping inside the string literal;
    // JSON text is valid script.
    std::string script = "window.__tarnwick_receive && window.__tarnwick_receive(\"";
    script += token;
    script += "\", ";
    script += json::serialize(message);
    script += ");";
    return script;
}

}  // namespace

std::string reply_script(std::string_view token, std::uint64_t id, bool ok, const json::value& value) {
    json::object message;
    message["kind"] = "reply";
    message["id"] = id;
    message["ok"] = ok;
    message["value"] = value;
    return receive_call(token, message);
}

std::string event_script(std::string_view token, std::string_view event, const std::optional<std::string>& source,
                         const json::value& payload) {
    json::object message;
    message["kind"] = "event";
    message["event"] = event;
    message["windowLabel"] = source ? json::value(*source) : json::value(nullptr);
    message["payload"] = payload;
    return receive_call(token, message);
}

Status install_bridge(WebKitUserContentManager* manager, std::string_view token,
                      std::function<void(std::string_view json_text)> on_message) {
    if (token.size() != bridge_token_length) return fail("the page bridge token is malformed");
    std::string source = bridge_script(token);
    // Top frame only: frames inside the page, which may come from any
    // origin, get no bridge and so never learn the token.
    std::unique_ptr<WebKitUserScript, UserScriptUnref> script(
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(manager, script.get());

    std::string signal = std::string("script-message-received::") + bridge_handler_name;
    connect<void(WebKitUserContentManager*, compat::ScriptMessage)>(
        manager, signal.c_str(),
        [token = std::string(token), on_message = std::move(on_message)](WebKitUserContentManager*,
                                                                          compat::ScriptMessage message) {
            std::string text = compat::script_message_text(message);
            auto json_text = authenticate_message(text, token);
            if (!json_text) {
                // Any frame can reach the message handler; only the top
                // frame's bridge knows the token.
                log::warn(log_target, "dropped a page message without the bridge token");
                return;
            }
            on_message(*json_text);
        });
    if (!compat::register_message_handler(manager, bridge_handler_name))
        return fail(std::string("cannot register the page bridge message handler `") + bridge_handler_name + "`");
    return {};
}

}  // namespace tarnwick::host::gtk
