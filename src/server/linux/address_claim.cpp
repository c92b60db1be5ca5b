#include "server/address_claim.hpp"

namespace tarnwick::server::detail {

void claim_address(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& ec) {
    acceptor.set_option(boost::asio::socket_base::reuse_address(true), ec);
}

}  // namespace tarnwick::server::detail
