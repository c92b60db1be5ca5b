#include "server/handlers/stream_deck_routes.hpp"

#include "core/ascii.hpp"
#include "core/escape.hpp"
#include "core/log.hpp"
#include "core/utf8.hpp"
#include "server/fetch_metadata.hpp"
#include "server/log_limits.hpp"
#include "server/shared_app_handle.hpp"
#include "stream_deck/payload.hpp"
#include "stream_deck/service.hpp"

#include <algorithm>

namespace tarnwick::server::handlers {
namespace {

bool is_token_char(char c) {
    if (ascii::is_alnum(c)) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// The value's diagnostic form; a long one is cut, as the plug-in's values
// are short and anything longer is not worth a line of megabytes.
std::string debug_option(const std::optional<std::string>& value) {
    return value ? "Some(" + tarnwick::quoted_bounded(*value) + ")" : "None";
}

json::value optional_json(const std::optional<std::string>& value) {
    return value ? json::value(json::string(*value)) : json::value(nullptr);
}

json::value invalid_payload(std::string_view details) {
    return json::object{{"error", "Invalid payload"}, {"details", details}};
}

// The body, or the content of the one JSON string literal the body consists
// of (some senders encode the payload's text once more as a string).
std::string unwrap_string_layer(std::string_view body) {
    const auto first = body.find_first_not_of(" \t\n\r");
    if (first == std::string_view::npos || body[first] != '"') return std::string(body);
    boost::system::error_code ec;
    json::value value = json::parse(body, ec);
    if (ec || !value.is_string()) return std::string(body);
    return std::string(value.get_string());
}

}  // namespace

bool is_json_content_type(std::string_view value) {
    value = ascii::trim_blanks(value.substr(0, value.find(';')));
    const auto slash = value.find('/');
    if (slash == std::string_view::npos) return false;
    const std::string_view type = value.substr(0, slash);
    const std::string_view subtype = value.substr(slash + 1);
    if (type.empty() || subtype.empty() || !std::ranges::all_of(type, is_token_char) ||
        !std::ranges::all_of(subtype, is_token_char))
        return false;
    if (ascii::iequals(subtype, "json")) return true;
    const auto plus = subtype.rfind('+');
    return plus != std::string_view::npos && ascii::iequals(subtype.substr(plus + 1), "json");
}

std::optional<Response> cross_site_refusal(const Request& request, const AppData& data) {
    if (!is_from_web_page(request)) return std::nullopt;
    if (log::enabled(log::Level::warn, log_target)) {
        if (const auto held_back = log_limits(data)->cross_site.admit())
            log::warn(log_target, "Refused a request from a web page to {} ({}){}",
                      escaped_bounded(target_path(request.target())), describe_fetch_fields(request),
                      log::held_back_note(*held_back));
    }
    return text_response(http::status::forbidden, "Forbidden: requests from web pages are not accepted");
}

std::optional<Response> connect_head_check(const Request& request, const AppData& data) {
    if (auto refused = cross_site_refusal(request, data)) return refused;
    const auto found = request.find(http::field::content_type);
    if (found == request.end() || !is_json_content_type(found->value()))
        return text_response(http::status::bad_request, "Content type error");
    return std::nullopt;
}

Response connect_declared_too_large(std::uint64_t length) {
    return text_response(http::status::payload_too_large, "JSON payload (" + std::to_string(length) +
                                                              " bytes) is larger than allowed (limit: " +
                                                              std::to_string(connect_body_limit) + " bytes).");
}

Response connect_too_large() {
    return text_response(http::status::payload_too_large,
                         "JSON payload has exceeded limit (" + std::to_string(connect_body_limit) + " bytes).");
}

std::optional<Response> events_head_check(const Request& request, const AppData& data) {
    return cross_site_refusal(request, data);
}

Response events_too_large() { return text_response(http::status::payload_too_large, "payload reached size limit"); }

Response streamdeck_connect(const Request& request, const AppData& data) {
    auto connect = read_connect_request(request.body());
    if (!connect) return text_response(http::status::bad_request, "Json deserialize error: " + connect.error());

    if (log::enabled(log::Level::info, log_target)) {
        log::info(log_target, "Received StreamDeck connect - port: {}, plugin_id: {}", debug_option(connect->port),
                  debug_option(connect->plugin_id));
    }
    json::object payload;
    payload["port"] = optional_json(connect->port);
    payload["plugin_id"] = optional_json(connect->plugin_id);
    auto sent = emit_to_main_window(data, "streamdeck:connect", std::move(payload));
    if (!sent) return json_response(http::status::internal_server_error, json::object{{"error", sent.error()}});
    return json_response(http::status::ok, json::object{{"status", "Connected"}});
}

Response streamdeck_event(const Request& request, const AppData& data) {
    auto app = get_app_handle(data);
    if (!app)
        return json_response(http::status::internal_server_error, json::object{{"error", "Failed to get app handle"}});
    const auto* stream_deck = data.get<stream_deck::StreamDeck>();
    if (stream_deck == nullptr) {
        log::warn(log_target, "StreamDeck data not found in app state");
        return json_response(http::status::internal_server_error,
                             json::object{{"error", "StreamDeck not initialized"}});
    }
    const std::string& body = request.body();
    if (!is_valid_utf8(body))
        return json_response(http::status::bad_request, invalid_payload("Failed to parse body as UTF-8"));

    auto payload = stream_deck::read_stream_deck_payload(unwrap_string_layer(body));
    if (!payload) {
        log::error(log_target, "Error parsing StreamDeck payload: {}", payload.error());
        return json_response(http::status::bad_request, invalid_payload(payload.error()));
    }
    stream_deck->handle_event(*app, std::move(*payload), log_limits(data)->relay_failures);
    return json_response(http::status::ok, json::object{{"status", "OK"}});
}

}  // namespace tarnwick::server::handlers
