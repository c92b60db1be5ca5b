#include "server/host_check.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace tarnwick::server {
namespace {

struct HostCase {
    const char* server_address;
    std::optional<const char*> host;  // none: no Host header
    unsigned version;
    bool allowed;
};

TEST(HostCheck, AcceptsLoopbackAndTheConfiguredAddressOnly) {
    const HostCase cases[] = {
        {"127.0.0.1", "localhost", 11, true},
        {"127.0.0.1", "localhost:6969", 11, true},
        {"127.0.0.1", "LocalHost:6969", 11, true},
        {"127.0.0.1", "127.0.0.1:6969", 11, true},
        {"127.0.0.1", "127.0.0.1", 11, true},
        {"127.0.0.1", "127.1.2.3:80", 11, true},
        {"127.0.0.1", "[::1]:6969", 11, true},
        {"127.0.0.1", "[::1]", 11, true},
        {"127.0.0.1", "[0:0:0:0:0:0:0:1]:6969", 11, true},
        // A rebinding page's own name, or lookalikes of ours.
        {"127.0.0.1", "evil.example", 11, false},
        {"127.0.0.1", "evil.example:6969", 11, false},
        {"127.0.0.1", "localhost.evil.example", 11, false},
        {"127.0.0.1", "127.0.0.1.evil.example", 11, false},
        {"127.0.0.1", "128.0.0.1", 11, false},
        {"127.0.0.1", "192.168.1.10:6969", 11, false},
        // Malformed values.
        {"127.0.0.1", "", 11, false},
        {"127.0.0.1", "localhost:", 11, false},
        {"127.0.0.1", "localhost:69x", 11, false},
        {"127.0.0.1", "::1", 11, false},
        {"127.0.0.1", "[::1", 11, false},
        {"127.0.0.1", "[localhost]:80", 11, false},
        // No Host header: required from HTTP/1.1 on.
        {"127.0.0.1", std::nullopt, 11, false},
        {"127.0.0.1", std::nullopt, 10, true},
        // The configured address and name.
        {"192.168.1.10", "192.168.1.10:6969", 11, true},
        {"192.168.1.10", "192.168.1.11:6969", 11, false},
        {"streambox.lan", "StreamBox.lan:6969", 11, true},
        {"streambox.lan", "other.lan:6969", 11, false},
        {"fe80::1", "[fe80::1]:6969", 11, true},
        {"fe80::1", "[fe80::2]:6969", 11, false},
        // A wildcard address serves the loopback names and itself, and no
        // other name: a rebinding page's name works the same on every
        // address of the machine.
        {"0.0.0.0", "evil.example", 11, false},
        {"::", "anything.at.all:1", 11, false},
        {"0.0.0.0", "192.168.1.10:6969", 11, false},
        {"0.0.0.0", "localhost:6969", 11, true},
        {"0.0.0.0", "127.0.0.1:6969", 11, true},
        {"0.0.0.0", "0.0.0.0:6969", 11, true},
        {"::", "[::1]:6969", 11, true},
        {"[::]", "[::]:6969", 11, true},
        {"0.0.0.0", std::nullopt, 11, false},
    };
    for (const auto& c : cases) {
        HostPolicy policy(c.server_address);
        std::optional<std::string_view> host;
        if (c.host) host = *c.host;
        EXPECT_EQ(policy.allows(host, c.version), c.allowed)
            << c.server_address << " / " << (c.host ? *c.host : "(none)") << " / " << c.version;
    }
}

}  // namespace
}  // namespace tarnwick::server
