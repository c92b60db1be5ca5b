#include "server/handlers/login.hpp"

#include "core/ascii.hpp"
#include "core/log.hpp"
#include "core/utf8.hpp"
#include "server/fetch_metadata.hpp"
#include "server/log_limits.hpp"
#include "server/shared_app_handle.hpp"

#include <cstdio>
#include <optional>

namespace tarnwick::server::handlers {
namespace {

// Form decoding of one key or value: "+" is a space and "%XY" a byte. A "%"
// that does not start an escape stays as it is, and bytes that are not UTF-8
// become U+FFFD. Boost.URL's decoder is not used here because it rejects
// whole queries over characters that browsers do send unescaped, where the
// form reading takes them literally.
std::string form_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%' && i + 2 < text.size() && ascii::hex_value(text[i + 1]) >= 0 &&
                   ascii::hex_value(text[i + 2]) >= 0) {
            bytes += static_cast<char>(ascii::hex_value(text[i + 1]) * 16 + ascii::hex_value(text[i + 2]));
            i += 2;
        } else {
            bytes += c;
        }
    }
    return to_utf8_lossy(bytes);
}

void write_stderr_line(std::string line) {
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// Both pages share one layout: a dark page with one centred card.
constexpr std::string_view page_style = R"(
    body {
      display: flex;
      justify-content: center;
      align-items: center;
      height: 100vh;
      margin: 0;
      font-family: Arial, sans-serif;
      background-color: #121212;
      color: #e0e0e0;
    }
    .container {
      text-align: center;
      background-color: #1e1e1e;
      padding: 20px;
      border-radius: 10px;
      box-shadow: 0 0 10px rgba(0, 0, 0, 0.5);
    })";

// A small emote drawn inline, so the page needs nothing from the network;
// the alt text stands in if a browser will not show it.
constexpr std::string_view emote_uri =
    "data:image/svg+xml;base64,"
    "PHN2ZyB4bWxucz0iaHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmciIHZpZXdCb3g9IjAgMCAxMDAgMTAwIj48Y2lyY2xlIGN4PSI1MCIg"
    "Y3k9IjUwIiByPSI0NiIgZmlsbD0iI2YyYzE0ZSIvPjxjaXJjbGUgY3g9IjM1IiBjeT0iNDAiIHI9IjciIGZpbGw9IiMyMjIiLz48Y2ly"
    "Y2xlIGN4PSI2NSIgY3k9IjQwIiByPSI3IiBmaWxsPSIjMjIyIi8+PHBhdGggZD0iTTMwIDYyIFE1MCA4MCA3MCA2MiIgc3Ryb2tlPSIj"
    "MjIyIiBzdHJva2Utd2lkdGg9IjUiIGZpbGw9Im5vbmUiIHN0cm9rZS1saW5lY2FwPSJyb3VuZCIvPjwvc3ZnPg==";

std::string build_success_page() {
    std::string page = "<html>\n  <head>\n    <style>";
    page += page_style;
    page +=
        "\n    h1 {\n      color: #bb86fc;\n    }\n    </style>\n  </head>\n  <body>\n"
        "    <div class=\"container\">\n      <img src=\"";
    page += emote_uri;
    page +=
        "\" alt=\"FrankerFaceZ\" width=\"100\" height=\"100\">\n"
        "      <h1>Login successful</h1>\n"
        "      <p>You can close this window</p>\n"
        "    </div>\n  </body>\n</html>\n";
    return page;
}

std::string build_error_page() {
    std::string page = "<html>\n  <head>\n    <style>";
    page += page_style;
    page +=
        "\n    h1 {\n      color: #ff6b6b;\n    }\n    p {\n      color: #e0e0e0;\n    }\n    </style>\n"
        "  </head>\n  <body>\n    <div class=\"container\">\n"
        "      <h1>Error</h1>\n"
        "      <p>An error occurred during the login process. Please try again later.</p>\n"
        "    </div>\n  </body>\n</html>\n";
    return page;
}

}  // namespace

std::expected<LoginQuery, std::string> read_login_query(std::string_view query) {
    std::optional<std::string> token;
    bool seen = false;
    while (true) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        if (!pair.empty()) {
            const auto eq = pair.find('=');
            const std::string_view key = pair.substr(0, eq);
            if (form_decode(key) == "token") {
                if (seen) return std::unexpected("duplicate field `token`");
                seen = true;
                // A bare "token" carries no value at all: it is no sign-in,
                // unlike "token=", which hands over an empty one.
                if (eq != std::string_view::npos) token = form_decode(pair.substr(eq + 1));
            }
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    if (!token) return std::unexpected("missing field `token`");
    return LoginQuery{std::move(*token)};
}

const std::string& login_success_page() {
    static const std::string page = build_success_page();
    return page;
}

const std::string& login_error_page() {
    static const std::string page = build_error_page();
    return page;
}

Response handle(const Request& request, const AppData& data) {
    // The browser lands here by a top-level navigation (the sign-in site's
    // redirect). A page elsewhere could load this address as an image, a
    // script's fetch or a frame to sign the user in with its own token; a
    // browser that sends Fetch Metadata says which it is. Browsers that send
    // none are served as before. A prefetch looks like a navigation the user
    // typed, but a page's speculation rules can start it with nothing shown,
    // so it is refused the same way.
    const bool speculative = is_speculative(request);
    if (speculative || (has_fetch_metadata(request) && !is_top_level_navigation(request))) {
        if (log::enabled(log::Level::warn, login_log_target)) {
            if (const auto held_back = log_limits(data)->login_refusals.admit())
                log::warn(login_log_target, "Refused a sign-in that was {} ({}){}",
                          speculative ? "a prefetch" : "not a top-level navigation", describe_fetch_fields(request),
                          log::held_back_note(*held_back));
        }
        return html_response(http::status::bad_request, login_error_page());
    }
    auto query = read_login_query(target_query(request.target()));
    if (!query) {
        write_stderr_line("Error: Failed to parse query parameters. Details: " + query.error());
        return html_response(http::status::bad_request, login_error_page());
    }
    auto sent = emit_to_main_window(data, "auth:login", json::string(query->token));
    if (!sent) {
        write_stderr_line(
            "Error: Failed to emit login event. This may prevent the client from receiving the login token. "
            "Details: " +
            sent.error());
        return html_response(http::status::internal_server_error, login_error_page());
    }
    return html_response(http::status::ok, login_success_page());
}

}  // namespace tarnwick::server::handlers
