#include "server/routes.hpp"

#include "server/handlers/login.hpp"
#include "server/handlers/stream_deck_routes.hpp"
#include "stream_deck/service.hpp"

#include <array>

namespace tarnwick::server {
namespace {

// GET /login reads nothing from its body: up to this much of one is read
// and dropped so the connection stays usable; a larger one is left unread
// and the connection closed after the answer.
constexpr std::size_t login_body_limit = std::size_t{64} * 1024;

const std::array<Route, 3> routes{{
    {http::verb::get, "/login", "handle", &handlers::handle, nullptr, false, login_body_limit, nullptr, nullptr},
    {http::verb::post, "/streamdeck/connect", "streamdeck_connect", &handlers::streamdeck_connect,
     &handlers::connect_head_check, true, handlers::connect_body_limit, &handlers::connect_declared_too_large,
     &handlers::connect_too_large},
    {http::verb::post, "/streamdeck/events", "streamdeck_event", &handlers::streamdeck_event,
     &handlers::events_head_check, true, handlers::events_body_limit,
     [](std::uint64_t) { return handlers::events_too_large(); }, &handlers::events_too_large},
}};

}  // namespace

std::span<const Route> route_table() { return routes; }

const Route* find_route(http::verb method, std::string_view target) {
    const std::string_view path = target_path(target);
    for (const Route& route : routes)
        if (route.method == method && route.path == path) return &route;
    return nullptr;
}

AppData make_app_data(const SharedAppHandle& shared, std::shared_ptr<LogLimits> limits) {
    AppData data;
    data.add(shared).add(stream_deck::StreamDeck{}).add(std::move(limits));
    return data;
}

Response dispatch(const Request& request, const AppData& data) {
    const Route* route = find_route(request.method(), request.target());
    if (route == nullptr) return empty_response(http::status::not_found);
    if (route->head_check != nullptr)
        if (auto refused = route->head_check(request, data)) return std::move(*refused);
    return route->handler(request, data);
}

}  // namespace tarnwick::server
