/*
 * Starts a server and a headless page before a test and stops the server after it. SetUp records
 * the port the system picked, and the request builders, url and the senders depend on it, so they
 * are of use only once SetUp has succeeded. Requests leave through Client, which gives a parsed
 * Response, or through a shell command, which gives text. post_events and post_connect label a
 * body with the coding the caller names and do not check that the two agree.
 */
#pragma once

// What the tests of the local endpoint over a real loopback socket share: the
// real server on port 0 with the headless host as the page, a client for raw
// and well-formed requests, curl, and encoders for request bodies.

#include "server/server.hpp"

#include "embedded_config.hpp"
#include "host/context.hpp"
#include "host/headless/headless_app.hpp"
#include "support/http_test_client.hpp"
#include "support/temp_dir.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/string_body.hpp>
#include <brotli/encode.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace tarnwick::server::http_test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using host::headless::HeadlessApp;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

using tarnwick::testing::Client;
using tarnwick::testing::Request;
using tarnwick::testing::Response;

inline constexpr std::string_view key_down =
    R"({"action":"com.quenfall.tarnwick.skip_alert","context":"c1","device":"d1","event":"keyDown",)"
    R"("payload":{"coordinates":{"column":1,"row":0},"isInMultiAction":false,"settings":{}}})";

inline std::string deflate_zlib(std::string_view in, bool gzip) {
    z_stream zs{};
    // The window bits choose the wrapper: 16 + 15 = 31 writes gzip, 15 writes zlib, which is the
    // format HTTP calls deflate.
    deflateInit2(&zs, 9, Z_DEFLATED, gzip ? 16 + MAX_WBITS : MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // An upper bound for these settings, so the single Z_FINISH call can complete the stream; it
    // has to be asked for after deflateInit2.
    std::string out(deflateBound(&zs, static_cast<uLong>(in.size())), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

inline std::string brotli(std::string_view in) {
    std::string out(BrotliEncoderMaxCompressedSize(in.size()) + 16, '\0');
    // Goes in as the room available and comes back as the bytes written, to which the string is
    // then cut.
    std::size_t size = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                          reinterpret_cast<const std::uint8_t*>(in.data()), &size,
                          reinterpret_cast<std::uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

// status stays -1 if popen fails; otherwise it is the wait status from pclose, so 0 means success
// but an exit code of 1 shows as 256 on Linux.
struct CommandResult {
    int status = -1;
    std::string output;
};

inline CommandResult run(const std::string& command) {
    CommandResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, n);
    result.status = ::pclose(pipe);
    return result;
}

using test::TempDir;

// Opening fails without IPv6 support, binding fails if ::1 is not configured. The acceptor closes
// on return, so the probe holds no port.
inline bool ipv6_loopback_available() {
    asio::io_context context;
    tcp::acceptor acceptor(context);
    beast::error_code ec;
    acceptor.open(tcp::v6(), ec);
    if (!ec) acceptor.bind({asio::ip::address_v6::loopback(), 0}, ec);
    return !ec;
}

// The real server on 127.0.0.1, port 0, with the headless host's window
// "main" as the page. A test class may give other options.
class HttpServer : public ::testing::Test {
protected:
    virtual ServerOptions options() const { return {}; }

    // A failed ASSERT here makes GoogleTest skip the test body but still call TearDown, hence the
    // null check there.
    void SetUp() override {
        auto ctx = host::make_context(config::embedded_config());
        ASSERT_TRUE(ctx.has_value()) << ctx.error().message;
        m_app = HeadlessApp::with_window(std::move(*ctx));
        auto server = start_server(m_app->handle(), {"127.0.0.1", 0}, options());
        ASSERT_TRUE(server.has_value()) << server.error().message;
        m_server = std::move(*server);
        m_port = m_server->port();
    }
    void TearDown() override {
        if (m_server) m_server->stop();
    }

    // An empty content_type leaves the field out altogether, which the "Content type error" case
    // relies on.
    Request request(http::verb method, const std::string& target, std::string body = {},
                    const std::string& content_type = {}) const {
        Request req{method, target, 11};
        req.set(http::field::host, "127.0.0.1:" + std::to_string(m_port));
        if (!content_type.empty()) req.set(http::field::content_type, content_type);
        req.body() = std::move(body);
        return req;
    }

    // Opens a new connection for each call; a test of connection reuse has to hold its own Client.
    Response send(Request req) { return Client("127.0.0.1", m_port).send(std::move(req)); }

    Response post_events(std::string body, const std::string& coding = {}) {
        auto req = request(http::verb::post, "/streamdeck/events", std::move(body));
        if (!coding.empty()) req.set(http::field::content_encoding, coding);
        return send(std::move(req));
    }

    Response post_connect(std::string body, const std::string& coding = {}) {
        auto req = request(http::verb::post, "/streamdeck/connect", std::move(body), "application/json");
        if (!coding.empty()) req.set(http::field::content_encoding, coding);
        return send(std::move(req));
    }

    // curl against the server; returns "<status>\n<body>".
    std::string curl(const std::string& args) const {
        // The body goes to a file so that -w alone writes the status to standard output. args
        // reaches the shell as it is, so the caller must quote a URL containing &.
        const TempDir out;
        const auto result = run("curl -sS --max-time 20 -o '" + (out.path() / "body").string() +
                                "' -w '%{http_code}' " + args + " 2>&1");
        return result.output + "\n" + out.read("body");
    }
    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
    }

    // Declared before m_server and so destroyed after it: the server was started with this app's
    // handle.
    std::unique_ptr<HeadlessApp> m_app;
    std::unique_ptr<Server> m_server;
    std::uint16_t m_port = 0;
};

}  // namespace tarnwick::server::http_test
