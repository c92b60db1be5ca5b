#pragma once

// The companion plug-in's two routes: POST /streamdeck/connect (the plug-in
// announces itself) and POST /streamdeck/events (one key action per request).
// Both take a body that the server has already size-checked and decoded.

#include "server/app_data.hpp"
#include "server/handlers/connect_request.hpp"
#include "server/http.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tarnwick::server::handlers {

// The routes' log lines go to this target; log filters name it, so it stays
// as users know it whatever the file is called.
inline constexpr std::string_view log_target = "tarnwick::server::handlers::streamdeck";

inline constexpr std::size_t connect_body_limit = 2'097'152;
inline constexpr std::size_t events_body_limit = 262'144;

// True for a media type whose subtype is json or ends in +json, parameters
// allowed ("application/json; charset=utf-8", "application/vnd.x+json").
[[nodiscard]] bool is_json_content_type(std::string_view value);

// A request that a browser marks as made by a web page (fetch_metadata.hpp)
// is refused on both routes: any page the user opens could otherwise press
// the streamer's keys with a simple cross-site POST, which neither the Host
// check nor a preflight stops. The answer is a 403 with a short plain-text
// reason; the refusal is logged at warn as the data's log limits admit.
[[nodiscard]] std::optional<Response> cross_site_refusal(const Request& request, const AppData& data);

// The checks made on a request's head before its body is read. Connect: the
// cross-site refusal, then the 400 "Content type error" answer. Events: the
// cross-site refusal. None when the head is fine.
[[nodiscard]] std::optional<Response> connect_head_check(const Request& request, const AppData& data);
[[nodiscard]] std::optional<Response> events_head_check(const Request& request, const AppData& data);

// The 413 answers: for a declared length over the limit, and for a body that
// grew past the limit while it was read (or decoded).
[[nodiscard]] Response connect_declared_too_large(std::uint64_t length);
[[nodiscard]] Response connect_too_large();
[[nodiscard]] Response events_too_large();

// The handlers run on a request whose head has passed its route's head check
// (the server runs it once, before reading the body; dispatch() too).

// The route `streamdeck_connect`: body as ConnectRequest, then the event
// "streamdeck:connect" to the window "main".
[[nodiscard]] Response streamdeck_connect(const Request& request, const AppData& data);

// The route `streamdeck_event`: the body (maybe wrapped once in a JSON
// string) read as a StreamDeckPayload and handed to the relay.
[[nodiscard]] Response streamdeck_event(const Request& request, const AppData& data);

}  // namespace tarnwick::server::handlers
