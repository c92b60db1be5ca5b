#pragma once

// Defence against DNS rebinding: a web page on another origin can make the
// user's browser send requests to the local endpoint under a host name the
// attacker controls. Such requests carry that name in their Host header, so
// only requests naming the local endpoint itself are served.

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::server {

class HostPolicy {
public:
    // server_address is the configured bind address (SERVER_ADDRESS). A
    // wildcard address (0.0.0.0 or ::) is no exception: a Host that names
    // any other address of the machine, or any name, is refused as for every
    // other setting, since a rebinding page's name resolves to one of them.
    explicit HostPolicy(std::string_view server_address);

    // host: the Host header's value, none when absent; a request of HTTP/1.1
    // or later must carry one. version as Beast counts it (10, 11).
    // Accepted: localhost, 127.0.0.0/8, [::1] and the configured address,
    // each with or without a port.
    [[nodiscard]] bool allows(std::optional<std::string_view> host, unsigned version) const;

private:
    std::string m_address;  // lower case, IPv6 literals without brackets
};

}  // namespace tarnwick::server
