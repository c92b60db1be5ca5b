// The updater's HTTP client on Windows (WinHTTP) against a small release
// server of the test's own on 127.0.0.1: headers, streamed bodies with and
// without a length, refusals, redirects, the stall time-out, and the check
// and download of an update for "windows-x86_64".

#include "desktop/updater/http_client.hpp"

#include "desktop/updater/check.hpp"
#include "desktop/updater/settings.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace tarnwick::desktop::updater {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// One canned answer of the test server. A route written as {200, body} gets a Content-Length, no
// redirect and no stall; a stalled one has to spell out the arguments before it, as in {200, body,
// true, "", 1000}.
struct Route {
    Route(unsigned status, std::string body, bool with_length = true, std::string location = {},
          std::optional<std::size_t> stall = {})
        : status(status),
          body(std::move(body)),
          with_length(with_length),
          location(std::move(location)),
          stall(stall) {}

    unsigned status;
    std::string body;
    bool with_length;                  // false: a chunked body, no Content-Length
    std::string location;              // a redirect's target
    // A count at or above the body's size sends the whole body, because substr clamps it.
    std::optional<std::size_t> stall;  // send this many body bytes, then nothing
};

// What the server noted of one request, copied into strings because the request itself dies with
// its connection's thread. A header the client did not send is an empty string.
struct Seen {
    std::string target;
    std::string accept;
    std::string user_agent;
};

// Serves the routes, one thread per connection, every answer closing its
// connection. A stalled answer holds its connection until the client gives
// up or the server stops.
class ReleaseServer {
public:
    // Port 0 lets the system pick a free port. The acceptor already listens once constructed, so a
    // client may connect before the loop runs. The thread starts in the body, not in the
    // initializer list, because it uses members declared after m_thread.
    explicit ReleaseServer(std::map<std::string, Route> routes)
        : m_routes(std::move(routes)), m_acceptor(m_context, {asio::ip::make_address("127.0.0.1"), 0}) {
        m_thread = std::thread([this] { accept_loop(); });
    }
    ~ReleaseServer() {
        m_stopping = true;
        boost::system::error_code ignored;
        m_acceptor.close(ignored);
        // The accept thread is joined first: it is the one that appends to m_connections, so the
        // vector may be walked only after it has ended.
        m_thread.join();
        for (auto& connection : m_connections) connection.join();
    }

    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(m_acceptor.local_endpoint().port()) + std::string(path);
    }
    // Returns a copy made under the lock, so a test can walk it while connection threads still add
    // entries.
    std::vector<Seen> seen() const {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }

private:
    void accept_loop() {
        for (;;) {
            boost::system::error_code ec;
            tcp::socket socket(m_context);
            m_acceptor.accept(socket, ec);
            if (ec || m_stopping) return;
            // The lambda is mutable because it moves its captured socket on into serve, which then
            // owns the connection until it returns.
            m_connections.emplace_back([this, socket = std::move(socket)]() mutable { serve(std::move(socket)); });
        }
    }

    void serve(tcp::socket socket) {
        boost::system::error_code ec;
        beast::flat_buffer buffer;
        http::request<http::string_body> request;
        http::read(socket, buffer, request, ec);
        if (ec) return;
        const std::string target(request.target());
        {
            // The request is noted before anything is answered, so a client that has its answer
            // finds its request in seen(). The lock covers only this step, and a slow answer holds
            // up no other connection.
            std::lock_guard lock(m_mutex);
            m_seen.push_back(
                {target, std::string(request[http::field::accept]), std::string(request[http::field::user_agent])});
        }
        // No lock is needed: the routes do not change after construction. The target must match
        // exactly, including a query string.
        const auto found = m_routes.find(target);
        // The 404 carries a body on purpose: the refusal test can then tell that the client did
        // not pass it on.
        const Route route = found == m_routes.end() ? Route{404, "no such release"} : found->second;
        if (route.stall) {
            // Written by hand because the header has to promise more than is sent: with a body of
            // 10,000 bytes and a stall of 1000, Content-Length says 10000 and 1000 bytes follow.
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(route.body.size()) +
                                     "\r\nConnection: close\r\n\r\n" + route.body.substr(0, *route.stall);
            asio::write(socket, asio::buffer(head), ec);
            // Nothing more: wait for the client to give up.
            char byte;
            socket.read_some(asio::buffer(&byte, 1), ec);
            return;
        }
        http::response<http::string_body> response{static_cast<http::status>(route.status), 11};
        response.keep_alive(false);
        if (!route.location.empty()) response.set(http::field::location, url(route.location));
        response.body() = route.body;
        // prepare_payload sets Content-Length from the body, so it must come after the body is
        // assigned. The chunked answer names no length, and the client learns the end only from
        // the last chunk.
        if (route.with_length)
            response.prepare_payload();
        else
            response.chunked(true);
        http::write(socket, response, ec);
        socket.shutdown(tcp::socket::shutdown_send, ec);
    }

    std::map<std::string, Route> m_routes;
    // Only blocking calls are made on it, so nothing runs the context. It is declared before the
    // acceptor, which must not outlive it.
    asio::io_context m_context;
    tcp::acceptor m_acceptor;
    std::thread m_thread;
    std::vector<std::thread> m_connections;  // joined by the destructor only
    std::atomic<bool> m_stopping{false};
    // Guards m_seen only; mutable so that the const seen() can lock it.
    mutable std::mutex m_mutex;
    std::vector<Seen> m_seen;
};

// Repeatable test bytes in which a lost or misplaced piece shows. i * 7 alone would repeat every
// 256 bytes; i / 251 shifts the cycle, so byte 0 is 0 but byte 256 is 1792 + 1, which wraps to 1.
std::string pattern(std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(i * 7 + i / 251);
    return out;
}

struct Fetched {
    Result<HttpResponse> outcome;
    // Stays empty when the client never calls the head callback, which is how a test tells a
    // refusal from a body that is merely empty.
    std::optional<HttpResponse> head;
    std::string body;
    std::size_t chunks = 0;
};

// Makes one request with a new client and gathers all it reports. Both callbacks return success,
// so they never end a transfer themselves; an error in outcome comes from the client.
Fetched fetch(const std::string& url, std::vector<std::pair<std::string, std::string>> headers = {},
              std::chrono::seconds stall = 30s) {
    Fetched out;
    out.outcome = make_http_client()->get(
        {.url = url, .headers = std::move(headers), .stall_timeout = stall},
        [&](const HttpResponse& head) -> Status {
            out.head = head;
            return {};
        },
        [&](std::span<const std::uint8_t> chunk) -> Status {
            out.body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
            ++out.chunks;
            return {};
        });
    return out;
}

TEST(WinHttpClient, StreamsBodiesWithAndWithoutALengthAndSendsTheHeaders) {
    // Large enough that the body should arrive in several pieces, which the chunk count below
    // checks.
    const std::string big = pattern(300'000);
    ReleaseServer server({{"/sized.zip", {200, big}}, {"/chunked.zip", {200, big, false}}});
    for (const char* path : {"/sized.zip", "/chunked.zip"}) {
        auto got =
            fetch(server.url(path), {{"Accept", "application/octet-stream"}, {"User-Agent", "tarnwick-updater"}});
        ASSERT_TRUE(got.outcome) << path << ": " << got.outcome.error().message;
        EXPECT_EQ(got.outcome->status, 200u);
        ASSERT_TRUE(got.head) << path;
        const bool sized = std::string_view(path) == "/sized.zip";
        EXPECT_EQ(got.head->content_length, sized ? std::optional<std::uint64_t>(big.size()) : std::nullopt) << path;
        EXPECT_EQ(got.body, big) << path;
        EXPECT_GT(got.chunks, 1u) << path;
    }
    for (const auto& seen : server.seen()) {
        EXPECT_EQ(seen.accept, "application/octet-stream");
        EXPECT_EQ(seen.user_agent, "tarnwick-updater");
    }
}

TEST(WinHttpClient, ARefusalHasNoBodyAndARedirectIsFollowed) {
    ReleaseServer server({{"/moved", {302, "", true, "/latest.json"}}, {"/latest.json", {200, R"({"version":"1"})"}}});
    auto missing = fetch(server.url("/nothing-here"));
    ASSERT_TRUE(missing.outcome) << missing.outcome.error().message;
    EXPECT_EQ(missing.outcome->status, 404u);
    // A 404 is a successful outcome with its status, not an error, yet neither callback has run.
    EXPECT_FALSE(missing.head);
    EXPECT_EQ(missing.chunks, 0u);

    auto moved = fetch(server.url("/moved"));
    ASSERT_TRUE(moved.outcome) << moved.outcome.error().message;
    // The 302 itself is not seen: status and body are those of the redirect's target.
    EXPECT_EQ(moved.outcome->status, 200u);
    EXPECT_EQ(moved.body, R"({"version":"1"})");
}

TEST(WinHttpClient, OnlyHttpAndHttpsAreFetched) {
    for (const char* url : {"file:///C:/windows/win.ini", "ftp://127.0.0.1/a.zip", "not a url"}) {
        auto got = fetch(url);
        ASSERT_FALSE(got.outcome) << url;
        EXPECT_FALSE(got.outcome.error().message.empty()) << url;
        EXPECT_EQ(got.chunks, 0u) << url;
    }
}

TEST(WinHttpClient, NoListenerIsATransportError) {
    // Binding to port 0 yields a port number that was free; the acceptor closes at the end of the
    // block, so the request then meets a port without a listener.
    std::uint16_t port = 0;
    {
        asio::io_context context;
        tcp::acceptor closed(context, {asio::ip::make_address("127.0.0.1"), 0});
        port = closed.local_endpoint().port();
    }
    auto got = fetch("http://127.0.0.1:" + std::to_string(port) + "/latest.json", {}, 5s);
    ASSERT_FALSE(got.outcome);
    EXPECT_FALSE(got.outcome.error().message.empty());
    EXPECT_TRUE(got.outcome.error().code);
}

TEST(WinHttpClient, AStalledTransferEnds) {
    ReleaseServer server({{"/stalled.zip", {200, std::string(10'000, 'z'), true, "", 1000}}});
    const auto start = std::chrono::steady_clock::now();
    auto got = fetch(server.url("/stalled.zip"), {}, 1s);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(got.outcome);
    EXPECT_EQ(got.outcome.error().message, "the transfer stalled: no data for 1 s");
    // A loose bound that leaves room for a slow machine, yet stays below the 30 s that fetch
    // passes by default.
    EXPECT_LT(took, 20s);
}

// The updater's own check and download over WinHTTP pick this platform's
// release from a manifest with several.
TEST(WinHttpClient, TheUpdaterFindsAndDownloadsTheWindowsRelease) {
    const std::string archive = pattern(200'000);
    ReleaseServer server({
        {"/tarnwick/latest.json",
         {200, R"({"version":"v2.3.0","notes":"n","platforms":{)"
               R"("linux-x86_64":{"url":"https://r.example/l.zip","signature":"bA=="},)"
               R"("windows-x86_64":{"url":"https://r.example/w.zip","signature":"dw=="}}})"}},
        {"/w.zip", {200, archive}},
    });
    UpdaterSettings settings;
    settings.product_name = "Tarnwick";
    settings.current_version = "2.2.0";
    settings.endpoints = {server.url("/tarnwick/latest.json")};
    // The platform is not set here, so this checks the default that the release is chosen by.
    EXPECT_EQ(settings.platform.key(), "windows-x86_64");
    auto http = make_http_client();
    auto update = check_for_update(*http, settings);
    ASSERT_TRUE(update) << update.error().message;
    ASSERT_TRUE(update->has_value());
    // The manifest's "v2.3.0" loses its leading v when parsed, and is newer than the current
    // 2.2.0, so an update is offered.
    EXPECT_EQ((*update)->manifest.version.to_string(), "2.3.0");
    EXPECT_EQ((*update)->release.url, "https://r.example/w.zip");

    std::size_t reported = 0;
    const auto saved = std::filesystem::temp_directory_path() / "tarnwick-winhttp-download.zip";
    // The archive comes from the test's server, not from the manifest's address, which is only
    // compared above.
    auto size = download_archive(*http, settings, server.url("/w.zip"), saved,
                                 [&](std::size_t chunk, std::optional<std::uint64_t> total) {
                                     // The callback gets the size of each piece, not a running
                                     // total, so the pieces must add up to 200,000.
                                     reported += chunk;
                                     EXPECT_EQ(total, std::optional<std::uint64_t>(archive.size()));
                                 });
    ASSERT_TRUE(size) << size.error().message;
    // Binary mode matters: text mode on Windows would change line ends and could stop early at a
    // control byte in the pattern.
    std::ifstream in(saved, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), archive);
    // Windows does not delete a file that this stream still holds open, so it is closed before the
    // removal.
    in.close();
    std::filesystem::remove(saved);
    EXPECT_EQ(reported, archive.size());
    const auto seen = server.seen();
    // Exactly one request for the manifest and one for the archive, in that order, because the two
    // calls run one after the other.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].accept, "application/json");
    EXPECT_EQ(seen[1].user_agent, "tarnwick-updater");
}

}  // namespace
}  // namespace tarnwick::desktop::updater
