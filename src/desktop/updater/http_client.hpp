#pragma once

// The updater's view of HTTP: one GET whose body arrives in chunks. The
// check and the download are written against this interface; the program
// uses the OS's client (make_http_client), tests may use any implementation.

#include "core/error.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::desktop::updater {

struct HttpRequest {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    // The transfer fails when no byte arrives for this long.
    std::chrono::seconds stall_timeout{60};
};

struct HttpResponse {
    unsigned status = 0;
    std::optional<std::uint64_t> content_length;  // the Content-Length header, when present and readable
    // True when the status is 2xx; otherwise the body was not read.
    [[nodiscard]] bool success() const { return status >= 200 && status < 300; }
};

// "404 Not Found": the status number and its standard reason phrase.
[[nodiscard]] std::string status_text(unsigned status);

// Thread contract: get() may be called from several threads at once; the
// handlers run on the calling thread.
class HttpClient {
public:
    // A handler that returns an error ends the transfer: get() then returns
    // that error.
    using HeadHandler = std::function<Status(const HttpResponse&)>;
    using ChunkHandler = std::function<Status(std::span<const std::uint8_t>)>;

    virtual ~HttpClient() = default;
    // Follows redirects. For a 2xx answer, on_head is called once the
    // headers are in, then on_chunk for each piece of the body as it
    // arrives; other answers end without a body. Errors are transport
    // failures (no answer, a broken or stalled transfer) and the handlers'
    // own errors.
    [[nodiscard]] virtual Result<HttpResponse> get(const HttpRequest& request, const HeadHandler& on_head,
                                                   const ChunkHandler& on_chunk) = 0;
};

// This OS's client, one implementation per OS: libcurl on Linux
// (linux/curl_http_client.cpp), WinHTTP on Windows
// (windows/winhttp_client.cpp). Both take http and https URLs only (an
// https request is not redirected to http), send the request's headers, and
// end a transfer that stalls for the request's time-out. https uses the
// system's certificate store.
[[nodiscard]] std::shared_ptr<HttpClient> make_http_client();

}  // namespace tarnwick::desktop::updater
