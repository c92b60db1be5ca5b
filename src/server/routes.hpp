#pragma once

// The route table: method and exact path to handler, with what the server
// checks before the handler runs (head checks, body size limit and the
// answers for an oversize body). Anything not in the table gets 404 with an
// empty body, a known path with another method included.

#include "server/app_data.hpp"
#include "server/http.hpp"
#include "server/log_limits.hpp"
#include "server/shared_app_handle.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace tarnwick::server {

struct Route {
    http::verb method;
    std::string_view path;
    std::string_view name;
    // Runs only on a request that passed head_check, which it does not
    // repeat.
    Response (*handler)(const Request&, const AppData&);
    // Checks on the head that refuse the request before its body is read;
    // null when there are none. Run once per request.
    std::optional<Response> (*head_check)(const Request&, const AppData&);
    // Whether the handler reads the body. A route that does not never
    // refuses a request over its body (size or content coding): it reads at
    // most body_limit bytes of it, so the connection can stay open, and
    // otherwise answers without reading it and closes the connection.
    bool reads_body;
    // The decoded body may hold at most this many bytes.
    std::size_t body_limit;
    // The 413 answers of a route that reads its body (null otherwise).
    Response (*declared_too_large)(std::uint64_t length);
    Response (*too_large)();
};

// In registration order: GET /login, POST /streamdeck/connect,
// POST /streamdeck/events.
[[nodiscard]] std::span<const Route> route_table();

// The route for this method and request target (its path before any "?"),
// or null.
[[nodiscard]] const Route* find_route(http::verb method, std::string_view target);

// One worker's request-handler data: a reference to the shared handle, a
// StreamDeck value, then the log limits every worker shares.
[[nodiscard]] AppData make_app_data(const SharedAppHandle& shared, std::shared_ptr<LogLimits> limits);

// A request whose Host passed and whose body is decoded, run through the
// table: the matching route's head check, then its handler; or the empty
// 404. The server does the same in two steps around reading the body.
[[nodiscard]] Response dispatch(const Request& request, const AppData& data);

}  // namespace tarnwick::server
