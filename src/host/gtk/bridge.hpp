#pragma once

// The host side of the page bridge: the injected script, the check of each
// incoming message's token, and the scripts that complete calls and deliver
// events in the page. The layout of the messages is in docs/page-bridge.md.
//
// Every page message is the token followed by the JSON text of the message
// (src/host/ipc_router.hpp). The token is random per process; it is written
// into the injected script's closure and never placed on a global, so only
// the top frame's own bridge can produce it.

#include "core/error.hpp"
#include "core/json.hpp"

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::host::gtk {

// The name of the script message handler (window.webkit.messageHandlers.*).
inline constexpr const char* bridge_handler_name = "tarnwick";
inline constexpr std::size_t bridge_token_length = 32;  // hex digits: 128 random bits

// A fresh token from the system's random source.
[[nodiscard]] Result<std::string> make_bridge_token();

// The bridge library with the token written in.
[[nodiscard]] std::string bridge_script(std::string_view token);

// The JSON part of a page message, or nothing when the message does not
// start with the token.
[[nodiscard]] std::optional<std::string_view> authenticate_message(std::string_view message, std::string_view token);

// Scripts that run in the page: complete call `id`, or deliver an event
// (source: the emitting window's label, none for application-wide events).
[[nodiscard]] std::string reply_script(std::string_view token, std::uint64_t id, bool ok, const json::value& value);
[[nodiscard]] std::string event_script(std::string_view token, std::string_view event,
                                       const std::optional<std::string>& source, const json::value& payload);

// Injects the bridge into the top frame of every document that manager's web
// view loads, at document start, and passes each message that carries the
// token (its JSON part) to on_message on the UI thread.
[[nodiscard]] Status install_bridge(WebKitUserContentManager* manager, std::string_view token,
                                    std::function<void(std::string_view json_text)> on_message);

}  // namespace tarnwick::host::gtk
