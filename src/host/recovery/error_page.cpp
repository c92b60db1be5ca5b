/*
 * Builds the text of the error page from a LoadFailure, without keeping any state. error_page_html
 * is the entry point: it takes the headline from failure_words, passes text from outside through
 * html_escape and sets the results into one template with the fixed style and script.
 * failure_words returns plain, unescaped text, because the recovery code also writes it to the
 * log.
 */
#include "host/recovery/error_page.hpp"

#include <fmt/format.h>

namespace tarnwick::host::recovery {
namespace {

// The page's own script: the countdown (the retry itself is the program's
// timer) and the button. It reads the address from an attribute, so no text
// from outside is ever part of a script.
constexpr std::string_view page_script = R"(
(function () {
  var retry = document.getElementById('retry');
  var left = Number(retry.getAttribute('data-seconds'));
  var tick = setInterval(function () {
    left -= 1;
    retry.textContent = left > 0 ? 'Trying again in ' + left + ' s' : 'Trying again\u2026';
    if (left <= 0) clearInterval(tick);
  }, 1000);
  document.getElementById('again').addEventListener('click', function () {
    var url = this.getAttribute('data-url');
    if (!/^https?:/i.test(url)) return;
    clearInterval(tick);
    retry.textContent = 'Trying again\u2026';
    location.replace(url);
  });
})();
)";

// Reaches the page as a format argument, not as part of the format string, so its braces stay
// single. The page's policy allows inline style but no fetches, so a font or image by URL would
// not load.
constexpr std::string_view page_style = R"(
html { font-family: system-ui, sans-serif; background: #1e1f24; color: #e8e8ea; }
body { margin: 0; min-height: 100vh; display: flex; align-items: center; justify-content: center; }
main { max-width: 34rem; padding: 2rem; }
h1 { font-size: 1.3rem; font-weight: 600; line-height: 1.4; }
p { line-height: 1.5; overflow-wrap: anywhere; }
.detail, .address { color: #a9abb3; font-size: 0.9rem; }
button { font: inherit; padding: 0.45rem 1.2rem; border-radius: 0.3rem; border: 0; background: #4b6bfb; color: #fff; cursor: pointer; }
)";

}  // namespace

// Works in a single pass over the input, so the "&" of an entity it has just written is not
// escaped again: "a<b&c" becomes "a&lt;b&amp;c". Escaping a text twice would show the entities to
// the user.
std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string failure_words(const LoadFailure& failure, const ErrorPageText& text) {
    const std::string_view product = text.product_name;
    // The hosted page is the program's service; a development page is a
    // server of the developer's own.
    const std::string_view whose = text.hosted ? "its service" : "the page's server";
    // With product "Tarnwick", a hosted page and status 503, the http_status case gives "Tarnwick
    // got an error from its service (HTTP status 503)." The last two kinds leave the switch for
    // the general sentence below.
    switch (failure.kind) {
        case FailureKind::unreachable:
            if (text.hosted) return fmt::format("{} can't reach its service. Check the internet connection.", product);
            return fmt::format("{} can't reach the page's server. Check that it is running.", product);
        case FailureKind::tls: return fmt::format("{} can't open a secure connection to {}.", product, whose);
        case FailureKind::http_status:
            return fmt::format("{} got an error from {} (HTTP status {}).", product, whose, failure.http_status);
        case FailureKind::stalled: return fmt::format("{} got no answer from {}.", product, whose);
        case FailureKind::cancelled:
        case FailureKind::other: break;
    }
    return fmt::format("{} can't load its page.", product);
}

std::string error_page_html(const LoadFailure& failure, const ErrorPageText& text, std::chrono::seconds pause) {
    const std::string seconds = std::to_string(pause.count());
    // Already markup when it enters the template, so the failure's text is escaped here and must
    // not be escaped again below. An empty detail leaves out the whole paragraph.
    const std::string detail =
        failure.detail.empty() ? std::string() : "<p class=\"detail\">" + html_escape(failure.detail) + "</p>\n";
    // The seconds appear twice, as text for the first moment and as data-seconds, from which the
    // script counts down. The address appears twice too, as text and as data-url for the button;
    // one escaping serves both because it covers quotes. The escaped temporaries live until the
    // end of this full expression, which is long enough for fmt::arg to refer to them.
    return fmt::format(
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
        "script-src 'unsafe-inline'\">\n"
        "<title>{product}</title>\n<style>{style}</style></head>\n<body><main>\n"
        "<h1>{words}</h1>\n{detail}<p class=\"address\">{url}</p>\n"
        "<p id=\"retry\" data-seconds=\"{seconds}\">Trying again in {seconds} s</p>\n"
        "<button id=\"again\" type=\"button\" data-url=\"{url}\">Try again</button>\n"
        "</main><script>{script}</script></body></html>\n",
        fmt::arg("product", html_escape(text.product_name)), fmt::arg("style", page_style),
        fmt::arg("words", html_escape(failure_words(failure, text))), fmt::arg("detail", detail),
        fmt::arg("url", html_escape(failure.url)), fmt::arg("seconds", seconds), fmt::arg("script", page_script));
}

}  // namespace tarnwick::host::recovery
