#include "host/gtk/bridge.hpp"

#include "core/log.hpp"
#include "host/bridge/protocol.hpp"
#include "host/gtk/compat.hpp"
#include "host/gtk/gobject.hpp"

#include <memory>
#include <string>

namespace tarnwick::host::gtk {
namespace {

constexpr std::string_view log_target = "tarnwick::host::gtk::bridge";

struct UserScriptUnref {
    void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};

}  // namespace

Status install_bridge(WebKitUserContentManager* manager, std::string_view token,
                      std::function<void(std::string_view document_token, std::string_view json_text)> on_message) {
    if (token.size() != bridge::token_length) return fail("the page bridge token is malformed");
    std::string source = bridge::page_script(token);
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
            auto message_parts = bridge::authenticate_message(text, token);
            if (!message_parts) {
                // Any frame can reach the message handler; only the top
                // frame's bridge knows the token.
                log::warn(log_target, "dropped a page message without the bridge token");
                return;
            }
            on_message(message_parts->document_token, message_parts->json_text);
        });
    if (!compat::register_message_handler(manager, bridge_handler_name))
        return fail(std::string("cannot register the page bridge message handler `") + bridge_handler_name + "`");
    return {};
}

}  // namespace tarnwick::host::gtk
