/*
 * Makes the listening socket claim its address exclusively, so that on Windows no other socket can
 * bind the same address and port, even with SO_REUSEADDR.
 */
#include "server/address_claim.hpp"

#include <winsock2.h>

namespace tarnwick::server::detail {
namespace {

// SO_EXCLUSIVEADDRUSE as a socket option Asio can set.
class ExclusiveAddressUse {
public:
    template <class Protocol>
    int level(const Protocol&) const {
        return SOL_SOCKET;
    }
    template <class Protocol>
    int name(const Protocol&) const {
        return SO_EXCLUSIVEADDRUSE;
    }
    template <class Protocol>
    const void* data(const Protocol&) const {
        return &m_value;
    }
    template <class Protocol>
    std::size_t size(const Protocol&) const {
        return sizeof m_value;
    }

private:
    int m_value = 1;  // a BOOL
};

}  // namespace

// Has to be called after the acceptor is opened and before it is bound; a failure is reported only
// through ec.
void claim_address(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& ec) {
    acceptor.set_option(ExclusiveAddressUse(), ec);
}

}  // namespace tarnwick::server::detail
