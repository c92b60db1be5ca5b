#pragma once

// The program's own error page: what failed, in plain words, the address,
// "Trying again in N s" counting down, and a "Try again" button that loads
// the address. It is a document of no origin (error_page_url), which the
// page bridge does not answer, with a content security policy that lets it
// fetch nothing; every text in it is escaped.

#include <chrono>
#include <string>
#include <string_view>

namespace tarnwick::host::recovery {

// The address the error page is shown at.
inline constexpr std::string_view error_page_url = "about:blank";

enum class FailureKind {
    unreachable,  // no connection, refused, a name that does not resolve
    tls,          // the secure connection failed (certificate, handshake)
    http_status,  // the main document came with an HTTP error status
    stalled,      // no progress for RecoverySettings::stall_limit
    cancelled,    // the load was replaced by another one: no failure
    other,
};

struct LoadFailure {
    FailureKind kind = FailureKind::other;
    std::string url{};     // the address that failed
    std::string detail{};  // the web view's words ("Could not connect: Connection refused"), may be empty
    int http_status = 0;
};

struct ErrorPageText {
    std::string_view product_name;  // "Tarnwick"
    bool hosted = true;             // the hosted service, or a development page
};

// What failed, in plain words ("Tarnwick can't reach its service. Check the
// internet connection.").
[[nodiscard]] std::string failure_words(const LoadFailure& failure, const ErrorPageText& text);

// The whole page; pause is the wait before the next try.
[[nodiscard]] std::string error_page_html(const LoadFailure& failure, const ErrorPageText& text,
                                          std::chrono::seconds pause);

// Text as HTML character data or an attribute value in double quotes.
[[nodiscard]] std::string html_escape(std::string_view text);

}  // namespace tarnwick::host::recovery
