#pragma once

// The request target as the routes see it. Clients send the origin form
// ("/login?token=x"); one talking to us as to a proxy sends the absolute
// form ("http://127.0.0.1:6969/login?token=x"), which names the same
// resource, with the authority in place of the Host field.

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::server {

struct RequestTarget {
    std::string origin_form;               // path (at least "/") and "?query" when there is one
    std::optional<std::string> authority;  // host[:port] of an absolute form
    bool operator==(const RequestTarget&) const = default;
};

// A target that starts with "/" (or any other that is not an absolute URI)
// stays as it is, without authority. An absolute http or https URI gives its
// path and query, and its host and port as authority (user information is
// not part of it). None for an absolute URI of another scheme or one that
// cannot be read: such a request is malformed.
[[nodiscard]] std::optional<RequestTarget> read_request_target(std::string_view target);

}  // namespace tarnwick::server
