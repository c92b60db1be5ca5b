#pragma once

// HttpClient over libcurl: one easy handle per request, http and https only
// (redirects included), the system's certificate store.

#include "desktop/updater/http_client.hpp"

#include <memory>

namespace tarnwick::desktop::updater {

[[nodiscard]] std::shared_ptr<HttpClient> make_curl_http_client();

}  // namespace tarnwick::desktop::updater
