#include "server/routes.hpp"

#include "server/handlers/login.hpp"
#include "server/handlers/stream_deck_routes.hpp"
#include "stream_deck/service.hpp"

#include <array>

namespace tarnwick::server {
namespace {

// GET /login reads nothing from its body; a small allowance keeps browsers
// that send one working without letting anyone stream megabytes at it.
constexpr std::size_t login_body_limit = 64 * 1024;

Response login_declared_too_large(std::uint64_t) {
    return text_response(http::status::payload_too_large, "request body too large");
}
Response login_too_large() { return text_response(http::status::payload_too_large, "request body too large"); }

const std::array<Route, 3> routes{{
    {http::verb::get, "/login", "handle", &handlers::handle, nullptr, login_body_limit, &login_declared_too_large,
     &login_too_large},
    {http::verb::post, "/streamdeck/connect", "streamdeck_connect", &handlers::streamdeck_connect,
     &handlers::connect_head_check, handlers::connect_body_limit, &handlers::connect_declared_too_large,
     &handlers::connect_too_large},
    {http::verb::post, "/streamdeck/events", "streamdeck_event", &handlers::streamdeck_event, nullptr,
     handlers::events_body_limit, [](std::uint64_t) { return handlers::events_too_large(); },
     &handlers::events_too_large},
}};

}  // namespace

std::span<const Route> route_table() { return routes; }

const Route* find_route(http::verb method, std::string_view target) {
    const std::string_view path = target_path(target);
    for (const Route& route : routes)
        if (route.method == method && route.path == path) return &route;
    return nullptr;
}

AppData make_app_data(const SharedAppHandle& shared) {
    AppData data;
    data.add(shared).add(stream_deck::StreamDeck{});
    return data;
}

Response dispatch(const Request& request, const AppData& data) {
    const Route* route = find_route(request.method(), request.target());
    if (route == nullptr) return empty_response(http::status::not_found);
    return route->handler(request, data);
}

}  // namespace tarnwick::server
