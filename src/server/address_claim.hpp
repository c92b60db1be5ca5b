#pragma once

// How a listening socket claims its address before it binds, one
// implementation per OS (linux/address_claim.cpp, windows/address_claim.cpp).
//
// Linux: SO_REUSEADDR, so a restarted program binds at once while the last
// run's connections linger in TIME_WAIT; Linux never lets two listening
// sockets share a port this way. Windows: SO_EXCLUSIVEADDRUSE, since
// Windows' SO_REUSEADDR would let another program bind the same port and
// take over its connections; no other socket may then bind the address.

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace tarnwick::server::detail {

// acceptor is open and not bound yet.
void claim_address(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& ec);

}  // namespace tarnwick::server::detail
