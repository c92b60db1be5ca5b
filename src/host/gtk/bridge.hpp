#pragma once

// The page bridge on WebKitGTK: injects the bridge library into the page and
// carries the page's messages, checked against the token, to the host. The
// protocol itself (tokens, scripts, message check) is
// host/bridge/protocol.hpp. Where the web process has the program's module
// (page_delivery.hpp), the module has injected its own copy with a
// document token first, and the copy injected here stands aside.

#include "core/error.hpp"

#include <webkit2/webkit2.h>

#include <functional>
#include <string_view>

namespace tarnwick::host::gtk {

// The name of the script message handler (window.webkit.messageHandlers.*).
inline constexpr const char* bridge_handler_name = "tarnwick";

// Injects the bridge into the top frame of every document that manager's web
// view loads, at document start, and passes each message that carries the
// token to on_message on the UI thread: the token of the document that sent
// it, and its JSON part.
[[nodiscard]] Status install_bridge(
    WebKitUserContentManager* manager, std::string_view token,
    std::function<void(std::string_view document_token, std::string_view json_text)> on_message);

}  // namespace tarnwick::host::gtk
