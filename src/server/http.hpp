#pragma once

// The request and response types the handlers work with, and the builders
// for the answers they give. Handlers are plain functions from a request
// (whose body is already decoded) to a response, with no I/O.

#include "core/json.hpp"

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <string>
#include <string_view>

namespace tarnwick::server {

namespace http = boost::beast::http;

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

inline constexpr std::string_view content_type_text = "text/plain; charset=utf-8";
inline constexpr std::string_view content_type_html = "text/html; charset=utf-8";
inline constexpr std::string_view content_type_json = "application/json";

[[nodiscard]] Response text_response(http::status status, std::string body);
[[nodiscard]] Response html_response(http::status status, std::string body);
// The value serialised compactly.
[[nodiscard]] Response json_response(http::status status, const json::value& body);
// No content type and an empty body (the answer for unknown routes).
[[nodiscard]] Response empty_response(http::status status);

// The values of every field of this name joined with ", ", as a list-valued
// header sent in several lines means the same as one line; empty when there
// is none.
[[nodiscard]] std::string joined_field(const Request& request, http::field name);
// The same for a field Beast has no name for (Sec-Purpose, Purpose).
[[nodiscard]] std::string joined_field(const Request& request, std::string_view name);

// The target's path: everything before the first "?".
[[nodiscard]] std::string_view target_path(std::string_view target);
// The raw query string: everything after the first "?", empty without one.
[[nodiscard]] std::string_view target_query(std::string_view target);

}  // namespace tarnwick::server
