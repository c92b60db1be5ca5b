#include "server/host_check.hpp"

#include "core/ascii.hpp"

#include <boost/asio/ip/address.hpp>

namespace tarnwick::server {
namespace {

std::optional<boost::asio::ip::address> ip_literal(std::string_view text) {
    boost::system::error_code ec;
    auto address = boost::asio::ip::make_address(std::string(text), ec);
    if (ec) return std::nullopt;
    return address;
}

// Splits "name[:port]" or "[v6][:port]" into the name (without brackets);
// none when the value is malformed.
std::optional<std::string> host_name(std::string_view value) {
    std::string_view name;
    std::string_view rest;
    if (value.starts_with('[')) {
        const auto close = value.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        name = value.substr(1, close - 1);
        rest = value.substr(close + 1);
        if (!ip_literal(name) || !ip_literal(name)->is_v6()) return std::nullopt;
    } else {
        const auto colon = value.find(':');
        name = value.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view{} : value.substr(colon);
    }
    if (!rest.empty()) {
        if (rest.front() != ':') return std::nullopt;
        rest.remove_prefix(1);
        if (rest.empty() || !ascii::is_digits(rest)) return std::nullopt;
    }
    if (name.empty()) return std::nullopt;
    return ascii::to_lower(name);
}

}  // namespace

HostPolicy::HostPolicy(std::string_view server_address) {
    std::string_view address = server_address;
    if (address.starts_with('[') && address.ends_with(']')) address = address.substr(1, address.size() - 2);
    if (auto ip = ip_literal(address)) {
        m_address = ip->to_string();
    } else {
        m_address = ascii::to_lower(address);
    }
}

bool HostPolicy::allows(std::optional<std::string_view> host, unsigned version) const {
    if (!host) return version < 11;
    const auto name = host_name(*host);
    if (!name) return false;
    if (*name == "localhost") return true;
    if (auto ip = ip_literal(*name)) {
        if (ip->is_v4() && ip->to_v4().to_bytes()[0] == 127) return true;
        if (ip->is_v6() && ip->is_loopback()) return true;
        return ip->to_string() == m_address;
    }
    return *name == m_address;
}

}  // namespace tarnwick::server
