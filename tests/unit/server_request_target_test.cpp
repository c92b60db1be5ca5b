// Request targets as the routes see them: the origin form as it is, the
// absolute form as its path and query with its authority.

#include "server/request_target.hpp"

#include <gtest/gtest.h>

namespace tarnwick::server {
namespace {

TEST(RequestTarget, AbsoluteFormGivesPathQueryAndAuthority) {
    const std::pair<const char*, RequestTarget> cases[] = {
        {"/login?token=x", {"/login?token=x", std::nullopt}},
        {"/", {"/", std::nullopt}},
        {"*", {"*", std::nullopt}},
        {"login", {"login", std::nullopt}},  // no route has it: 404
        {"http://127.0.0.1:6969/login?token=a%20b+c", {"/login?token=a%20b+c", "127.0.0.1:6969"}},
        {"HTTP://localhost/streamdeck/events", {"/streamdeck/events", "localhost"}},
        {"https://[::1]:6969/login", {"/login", "[::1]:6969"}},
        {"http://127.0.0.1:6969", {"/", "127.0.0.1:6969"}},
        {"http://127.0.0.1:6969?token=x", {"/?token=x", "127.0.0.1:6969"}},
        {"http://user:pw@127.0.0.1/login", {"/login", "127.0.0.1"}},
        // Characters a browser leaves unescaped reach the route as sent.
        {"http://localhost/login?token=a|b{c}", {"/login?token=a|b{c}", "localhost"}},
        {"http://localhost/login?token=x#frag", {"/login?token=x", "localhost"}},
        {"http://evil.example/login?token=x", {"/login?token=x", "evil.example"}},  // the Host check refuses it
    };
    for (const auto& [target, expected] : cases) {
        auto read = read_request_target(target);
        ASSERT_TRUE(read.has_value()) << target;
        EXPECT_EQ(*read, expected) << target;
    }
    for (const char* malformed : {"ftp://localhost/login", "http:/login", "http:", "http://", "http:///login",
                                  "http://:6969/login", "mailto:x@y"})
        EXPECT_FALSE(read_request_target(malformed).has_value()) << malformed;
}

}  // namespace
}  // namespace tarnwick::server
