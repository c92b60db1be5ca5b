// HttpClient over libcurl: one easy handle per request.

#include "desktop/updater/http_client.hpp"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string_view>

namespace tarnwick::desktop::updater {
namespace {

// unique_ptr calls this only for a non-null handle, so a failed curl_easy_init needs no check
// here.
struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
    // Frees the whole list, so only its head may be owned.
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// What one transfer's callbacks share.
struct Transfer {
    CURL* curl = nullptr;
    const HttpClient::HeadHandler* on_head = nullptr;
    const HttpClient::ChunkHandler* on_chunk = nullptr;
    HttpResponse response;
    bool head_seen = false;
    bool refused = false;  // a non-2xx answer: its body is not read
    // The stall watch: when a byte last arrived, and how long may pass.
    std::chrono::steady_clock::time_point last_byte = std::chrono::steady_clock::now();
    curl_off_t received = 0;
    std::chrono::seconds stall_timeout{60};
    bool stalled = false;
    std::optional<Error> handler_error;  // a handler ended the transfer
};

// Called by curl about once a second even while nothing arrives.
int on_progress(void* user, curl_off_t, curl_off_t now_received, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(user);
    const auto now = std::chrono::steady_clock::now();
    // Tests for a difference, not a rise, so a count that starts over also restarts the watch.
    if (now_received != transfer.received) {
        transfer.received = now_received;
        transfer.last_byte = now;
        return 0;
    }
    // With a time-out of 60 s and the last byte noted at second 10, a call at second 69 still
    // returns 0 and the first one from second 70 on ends the transfer.
    if (now - transfer.last_byte < transfer.stall_timeout) return 0;
    // curl itself reports only that a callback aborted; this flag lets get() name the stall as the
    // cause.
    transfer.stalled = true;
    return 1;  // ends the transfer
}

// The answer's head, once: its status and length, and the head handler.
// False ends the transfer (a non-2xx answer, or the handler refused it).
bool take_head(Transfer& transfer) {
    transfer.head_seen = true;
    long code = 0;
    curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &code);
    transfer.response.status = static_cast<unsigned>(code);
    curl_off_t length = -1;
    if (curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
        transfer.response.content_length = static_cast<std::uint64_t>(length);
    if (!transfer.response.success()) {
        transfer.refused = true;
        return false;
    }
    if (*transfer.on_head) {
        if (auto accepted = (*transfer.on_head)(transfer.response); !accepted) {
            transfer.handler_error = std::move(accepted.error());
            return false;
        }
    }
    return true;
}

// Each header line; the empty one ends a head. The head of the final
// answer (not a redirect's, not an interim 1xx) is taken here, before any
// of its body arrives, so a head handler may refuse a body that has not
// started (or never starts).
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    const std::string_view line(data, bytes);
    if (transfer.head_seen || (line != "\r\n" && line != "\n")) return bytes;
    long code = 0;
    curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200 || (code >= 300 && code < 400)) return bytes;  // an interim answer, or a redirect to follow
    return take_head(transfer) ? bytes : 0;
}

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (!transfer.head_seen && !take_head(transfer)) return CURL_WRITEFUNC_ERROR;
    if (bytes > 0 && *transfer.on_chunk) {
        if (auto taken = (*transfer.on_chunk)(std::span(reinterpret_cast<const std::uint8_t*>(data), bytes)); !taken) {
            transfer.handler_error = std::move(taken.error());
            return CURL_WRITEFUNC_ERROR;
        }
    }
    return bytes;
}

class CurlHttpClient final : public HttpClient {
public:
    Result<HttpResponse> get(const HttpRequest& request, const HeadHandler& on_head,
                             const ChunkHandler& on_chunk) override {
        // curl's global set-up (its TLS library reads its configuration)
        // runs with the first transfer, on the checking thread, rather than
        // on the UI thread before the window is made.
        std::call_once(m_global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
        if (!curl) return fail("the HTTP client could not be created");
        std::unique_ptr<curl_slist, SlistDeleter> headers;
        for (const auto& [name, value] : request.headers) {
            const std::string line = name + ": " + value;
            curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
            if (!grown) return fail("the HTTP client could not be created");
            (void)headers.release();
            headers.reset(grown);
        }
        char error_text[CURL_ERROR_SIZE] = {};
        Transfer transfer;
        transfer.curl = curl.get();
        transfer.on_head = &on_head;
        transfer.on_chunk = &on_chunk;
        transfer.stall_timeout = request.stall_timeout;
        CURL* c = curl.get();
        curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
        // Only the web: a manifest must not be able to point at file:// or
        // any other of curl's protocols.
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, request.url.starts_with("https:") ? "https" : "http,https");
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // several threads use the client
        // A stalled transfer (no byte for the whole time-out, the wait for
        // the answer included) ends instead of hanging the update for good.
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.stall_timeout.count()));
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);

        const CURLcode code = curl_easy_perform(c);
        if (transfer.refused) return transfer.response;
        if (transfer.handler_error) return std::unexpected(std::move(*transfer.handler_error));
        if (code != CURLE_OK) {
            std::string cause = error_text[0] ? error_text : curl_easy_strerror(code);
            if (transfer.stalled || code == CURLE_OPERATION_TIMEDOUT)
                cause = "the transfer stalled: no data for " + std::to_string(request.stall_timeout.count()) + " s";
            return fail(cause);
        }
        if (!transfer.head_seen) {
            // An answer without a body never reached the write callback.
            long status = 0;
            curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
            transfer.response.status = static_cast<unsigned>(status);
            curl_off_t length = -1;
            if (curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
                transfer.response.content_length = static_cast<std::uint64_t>(length);
            if (transfer.response.success() && on_head) {
                if (auto accepted = on_head(transfer.response); !accepted) return std::unexpected(accepted.error());
            }
        }
        return transfer.response;
    }

private:
    std::once_flag m_global_init;
};

}  // namespace

std::shared_ptr<HttpClient> make_http_client() { return std::make_shared<CurlHttpClient>(); }

}  // namespace tarnwick::desktop::updater
