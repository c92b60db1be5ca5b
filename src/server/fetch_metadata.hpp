#pragma once

// What a browser tells about where a request comes from. Browsers add Origin
// to requests that a page's script or form sends, and the Fetch Metadata
// fields (Sec-Fetch-Site, -Mode, -Dest, -User) to every request; programs
// such as the Stream Deck plug-in send neither Origin nor Sec-Fetch-Site
// (Node's fetch sends Sec-Fetch-Mode: cors alone). These decide which
// requests a web page in the user's browser may make us act on.

#include "server/http.hpp"

namespace tarnwick::server {

// True when a browser marks the request as made by a web page: it carries an
// Origin field (whatever its value, "null" included), or a Sec-Fetch-Site
// other than "none" (which is what a user's own typing or bookmark gives).
[[nodiscard]] bool is_from_web_page(const Request& request);

// True when the request carries any Fetch Metadata field.
[[nodiscard]] bool has_fetch_metadata(const Request& request);

// True when the request is a top-level navigation by the browser:
// Sec-Fetch-Mode "navigate" and Sec-Fetch-Dest "document". An image, a
// script's fetch, a frame or a form posted into a frame is not.
[[nodiscard]] bool is_top_level_navigation(const Request& request);

// True when the browser fetches the address ahead of (and maybe without) any
// navigation: the request carries Sec-Purpose (whatever its value:
// "prefetch", "prefetch;prerender"), or Purpose naming "prefetch" as older
// browsers send it. A page's speculation rules make such a request with the
// Fetch Metadata of a navigation typed by the user, and nothing is shown.
[[nodiscard]] bool is_speculative(const Request& request);

// The fields named above (Origin, the Fetch Metadata, Sec-Purpose and
// Purpose) as they arrived, for a log line: each as `Name: "value"`
// (escaped and cut), those present only, joined by ", ".
[[nodiscard]] std::string describe_fetch_fields(const Request& request);

}  // namespace tarnwick::server
