#pragma once

// One connection of the local endpoint, from the first request's head to the
// close: the Host check, the route, the body limit, the content decoding, the
// route's handler (a plain function from request to response, routes.hpp)
// and the answer, request after request while the client keeps the
// connection alive. It runs wholly on the event loop of the worker whose
// context owns the socket.

#include <boost/asio/ip/tcp.hpp>

namespace tarnwick::server {

class AppData;
class HostPolicy;

// Starts serving the connection; the session keeps itself alive until the
// connection ends or the worker's event loop is torn down. data and hosts
// must outlive that event loop.
void start_session(boost::asio::ip::tcp::socket socket, const AppData& data, const HostPolicy& hosts);

}  // namespace tarnwick::server
