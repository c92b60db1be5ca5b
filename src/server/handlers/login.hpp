#pragma once

// GET /login: the browser lands here at the end of a sign-in with the token
// in the query; the token goes to the page as "auth:login" and the browser
// gets a small result page.

#include "server/app_data.hpp"
#include "server/http.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace tarnwick::server::handlers {

// Sign-ins refused for not being a top-level navigation are logged here.
inline constexpr std::string_view login_log_target = "tarnwick::server::handlers::login";

struct LoginQuery {
    std::string token;
    bool operator==(const LoginQuery&) const = default;
};

// Reads the query string the form-urlencoded way. The error names the reason:
// "missing field `token`" (a bare "token" without "=" counts as missing) or
// "duplicate field `token`".
[[nodiscard]] std::expected<LoginQuery, std::string> read_login_query(std::string_view query);

[[nodiscard]] const std::string& login_success_page();
[[nodiscard]] const std::string& login_error_page();

// The route `handle`. A request with Fetch Metadata that is not a top-level
// navigation (Sec-Fetch-Mode "navigate", Sec-Fetch-Dest "document"), and a
// prefetch (Sec-Purpose, or Purpose: prefetch) whatever else it carries, get
// the error page with 400 and no event, and is logged at warn as the data's
// log limits admit. Other failures write one line to the standard error
// stream; the token itself is written nowhere but into the event.
[[nodiscard]] Response handle(const Request& request, const AppData& data);

}  // namespace tarnwick::server::handlers
