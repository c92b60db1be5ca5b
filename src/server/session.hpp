#pragma once

// One connection of the local endpoint, from the first request's head to the
// close: the Host check, the route, the body limit, the content decoding, the
// route's handler (a plain function from request to response, routes.hpp)
// and the answer, request after request while the client keeps the
// connection alive. It runs wholly on the event loop of the worker whose
// context owns the socket.

#include <boost/asio/ip/tcp.hpp>

#include <chrono>

namespace tarnwick::server {

class AppData;
class HostPolicy;

struct SessionTimeouts {
    // Idle time allowed between requests on a kept-alive connection, and
    // time allowed for a whole request head: a client that sends its head a
    // byte at a time is cut after this long, without an answer.
    std::chrono::milliseconds head{std::chrono::seconds(5)};
    // Time allowed for a whole body; the largest one allowed (2 MiB) takes
    // milliseconds on the loopback. A client that trickles it gets 408.
    std::chrono::milliseconds body{std::chrono::seconds(20)};
};

// Starts serving the connection; the session keeps itself alive until the
// connection ends or the worker's event loop is torn down. data and hosts
// must outlive that event loop.
void start_session(boost::asio::ip::tcp::socket socket, const AppData& data, const HostPolicy& hosts,
                   SessionTimeouts timeouts);

}  // namespace tarnwick::server
