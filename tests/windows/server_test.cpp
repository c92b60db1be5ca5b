// The local endpoint built for Windows, over real Winsock sockets under
// wine: the real server on 127.0.0.1 port 0, Beast's client in the test,
// the headless host as the page. The settings come from the process
// environment as Windows keeps it (UTF-16).

#include "server/server.hpp"

// Winsock 2 before windows.h, which would otherwise bring in the old
// winsock.h that Asio refuses.
#include <winsock2.h>

#include <windows.h>

#include "embedded_config.hpp"
#include "host/context.hpp"
#include "host/headless/headless_app.hpp"
#include "support/http_test_client.hpp"

#include <brotli/encode.h>
#include <zlib.h>
#include <zstd.h>

#include <gtest/gtest.h>

#include <optional>

namespace tarnwick::server {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using host::headless::HeadlessApp;
using testing::Client;
using testing::Request;
using testing::Response;
using namespace std::chrono_literals;

// Two adjacent raw strings joined by the compiler into one JSON object. The page is expected to
// receive only the last part of the dotted action, "skip_alert".
constexpr std::string_view key_down =
    R"({"action":"com.quenfall.tarnwick.skip_alert","context":"c1","device":"d1","event":"keyDown",)"
    R"("payload":{"coordinates":{"column":1,"row":0},"isInMultiAction":false,"settings":{}}})";

// Gives null when the context can't be made, so each caller asserts the result before using it.
std::unique_ptr<HeadlessApp> make_app() {
    auto ctx = host::make_context(config::embedded_config());
    if (!ctx) return nullptr;
    return HeadlessApp::with_window(std::move(*ctx));
}

// Each test gets its own app and its own server on a free port, so tests share no events and no
// connections.
class WindowsServer : public ::testing::Test {
protected:
    // Port 0 lets the system choose, and the real number is read back from the running server. A
    // fatal assertion here keeps the test body from running, so the tests use both pointers
    // without checking them.
    void SetUp() override {
        m_app = make_app();
        ASSERT_TRUE(m_app);
        auto server = start_server(m_app->handle(), {"127.0.0.1", 0});
        ASSERT_TRUE(server.has_value()) << server.error().chain();
        m_server = std::move(*server);
        m_port = m_server->port();
    }
    // Runs even when SetUp failed part way, hence the null check. The server is stopped while the
    // app whose handle it was given still exists.
    void TearDown() override {
        if (m_server) m_server->stop();
    }

    // Builds an HTTP/1.1 request (11) whose Host names the address and the port in use. The server
    // checks that header, so a test for a foreign host overwrites it afterwards. An empty type
    // leaves Content-Type out altogether.
    Request request(http::verb method, std::string target, std::string body = {}, std::string type = {}) const {
        Request req{method, target, 11};
        req.set(http::field::host, "127.0.0.1:" + std::to_string(m_port));
        if (!type.empty()) req.set(http::field::content_type, type);
        req.body() = std::move(body);
        return req;
    }
    // Makes a new client for each call, so nothing carries over between requests. A test that
    // wants to reuse a connection keeps its own Client.
    Response send(Request req) { return Client("127.0.0.1", m_port).send(std::move(req)); }

    // Declared before the server so that it is destroyed after it: members go in reverse order.
    std::unique_ptr<HeadlessApp> m_app;
    std::unique_ptr<Server> m_server;
    std::uint16_t m_port = 0;
};

TEST_F(WindowsServer, LoginConnectAndEventsReachThePage) {
    // Both spellings of a space are covered: "%20" and "+" in the query each become one, so
    // "a%20b+c" reaches the page as "a b c".
    Response login = send(request(http::verb::get, "/login?token=a%20b+c"));
    EXPECT_EQ(login.result(), http::status::ok);
    EXPECT_NE(login.body().find("<h1>Login successful</h1>"), std::string::npos);
    auto token = m_app->wait_for_event("auth:login", 5s);
    ASSERT_TRUE(token.has_value());
    EXPECT_EQ(token->payload, json::string("a b c"));
    EXPECT_EQ(token->target, "main");

    Response connect = send(
        request(http::verb::post, "/streamdeck/connect", R"({"port":"28196","plugin_id":"abc"})", "application/json"));
    EXPECT_EQ(connect.result(), http::status::ok);
    EXPECT_EQ(connect.body(), R"({"status":"Connected"})");
    auto announced = m_app->wait_for_event("streamdeck:connect", 5s);
    ASSERT_TRUE(announced.has_value());
    // Compared as serialized text, so the order of the keys counts too, and the port has to stay a
    // string.
    EXPECT_EQ(json::serialize(announced->payload), R"({"port":"28196","plugin_id":"abc"})");

    // Several requests over one kept-alive connection.
    Client client("127.0.0.1", m_port);
    for (int i = 0; i < 3; ++i) {
        Response event = client.send(request(http::verb::post, "/streamdeck/events", std::string(key_down)));
        EXPECT_EQ(event.result(), http::status::ok);
        EXPECT_EQ(event.body(), R"({"status":"OK"})");
    }
    // Of the whole key_down message the page gets a single field: the action without its
    // "com.quenfall.tarnwick." prefix. Context, device and payload are not passed on.
    auto relayed = m_app->wait_for_event("streamdeck:event", 5s);
    ASSERT_TRUE(relayed.has_value());
    EXPECT_EQ(relayed->payload, (json::object{{"action", "skip_alert"}}));
}

TEST_F(WindowsServer, OtherRoutesMethodsAndHostsAreRefused) {
    // A known path with the wrong method answers 404 with an empty body, not 405, and a trailing
    // slash makes "/login/" a different path from "/login".
    const std::pair<http::verb, const char*> not_found[] = {
        {http::verb::post, "/login"}, {http::verb::get, "/streamdeck/events"}, {http::verb::get, "/login/"}};
    for (const auto& [method, target] : not_found) {
        Response res = send(request(method, target, method == http::verb::get ? "" : "{}", "application/json"));
        EXPECT_EQ(res.result(), http::status::not_found) << target;
        EXPECT_EQ(res.body(), "") << target;
    }
    auto foreign = request(http::verb::get, "/login?token=x");
    foreign.set(http::field::host, "evil.example");
    EXPECT_EQ(send(std::move(foreign)).result(), http::status::forbidden);
}

TEST_F(WindowsServer, CodedBodiesAreDecoded) {
    const std::string plain(key_down);
    // compressBound allows for zlib's own wrapper; the gzip header and trailer are larger, so 32
    // spare bytes are added to let a single deflate call finish.
    std::string gzip(compressBound(static_cast<uLong>(plain.size())) + 32, '\0');
    {
        z_stream zs{};
        // Adding 16 to the window bits makes zlib write a gzip wrapper instead of its own.
        ASSERT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
        zs.avail_in = static_cast<uInt>(plain.size());
        zs.next_out = reinterpret_cast<Bytef*>(gzip.data());
        zs.avail_out = static_cast<uInt>(gzip.size());
        // With Z_FINISH, anything but Z_STREAM_END would mean that the output did not fit and the
        // stream was cut short.
        ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
        gzip.resize(zs.total_out);
        deflateEnd(&zs);
    }
    std::string zstd(ZSTD_compressBound(plain.size()), '\0');
    // The compressor fills the whole buffer's capacity first; its return value, the size used,
    // then trims the string.
    zstd.resize(ZSTD_compress(zstd.data(), zstd.size(), plain.data(), plain.size(), 19));
    std::string br(BrotliEncoderMaxCompressedSize(plain.size()) + 16, '\0');
    // Passed in as the room available and changed by the encoder to the number of bytes written,
    // which the resize below depends on.
    std::size_t br_size = br.size();
    ASSERT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                                      reinterpret_cast<const std::uint8_t*>(plain.data()), &br_size,
                                      reinterpret_cast<std::uint8_t*>(br.data())));
    br.resize(br_size);

    const std::pair<const char*, std::string> bodies[] = {{"gzip", gzip}, {"zstd", zstd}, {"br", br}};
    for (const auto& [coding, body] : bodies) {
        auto req = request(http::verb::post, "/streamdeck/events", body);
        // The same plain event is posted three times, and this header alone tells the server which
        // decoder to use.
        req.set(http::field::content_encoding, coding);
        Response res = send(std::move(req));
        EXPECT_EQ(res.result(), http::status::ok) << coding << ": " << res.body();
    }
    // These bytes do not begin with the zstd magic number, so decoding fails at once. The client
    // gets a 400 for it.
    auto corrupt = request(http::verb::post, "/streamdeck/events", "not zstd at all");
    corrupt.set(http::field::content_encoding, "zstd");
    EXPECT_EQ(send(std::move(corrupt)).result(), http::status::bad_request);
}

// With SO_EXCLUSIVEADDRUSE no other socket may bind the server's port, even
// one that asks to share it with SO_REUSEADDR.
TEST_F(WindowsServer, NoOtherSocketCanTakeThePort) {
    asio::io_context context;
    tcp::acceptor thief(context);
    boost::system::error_code ec;
    thief.open(tcp::v4(), ec);
    ASSERT_FALSE(ec);
    // Has to be set between open and bind, since the option takes effect when the address is
    // bound.
    thief.set_option(asio::socket_base::reuse_address(true), ec);
    ASSERT_FALSE(ec);
    thief.bind({asio::ip::make_address("127.0.0.1"), m_port}, ec);
    EXPECT_TRUE(ec) << "a second socket bound the server's port";
    // If the bind did succeed, listening makes this socket a real rival for connections, so the
    // request below also shows who answers on the port. EXPECT rather than ASSERT above lets the
    // test get this far.
    if (!ec) thief.listen(1, ec);
    EXPECT_EQ(send(request(http::verb::get, "/login?token=still-mine")).result(), http::status::ok);
}

TEST(WindowsServerStart, APortInUseFailsTheStartAndTheThreadReportsIt) {
    asio::io_context context;
    // This constructor opens, binds and listens in one go, and the object holds the port until the
    // test ends.
    tcp::acceptor taken(context, {asio::ip::make_address("127.0.0.1"), 0});
    const auto port = taken.local_endpoint().port();
    auto app = make_app();
    ASSERT_TRUE(app);

    auto server = start_server(app->handle(), {"127.0.0.1", port});
    ASSERT_FALSE(server.has_value());
    // The Boost code is converted to a std::error_code first, so that value and category are both
    // compared in the type the error carries.
    EXPECT_EQ(server.error().code, std::error_code(boost::system::error_code(asio::error::address_in_use)));
    ::testing::internal::CaptureStderr();
    // Called directly on the test's thread. It returns because the port is taken, and as it gives
    // no result, stderr is the only place where the failure shows.
    run_server_thread({"127.0.0.1", port}, app->handle());
    const std::string reported = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(reported.starts_with("Failed to initialize server: ")) << reported;
}

TEST(WindowsServerStart, StopReleasesThePort) {
    auto app = make_app();
    ASSERT_TRUE(app);
    auto server = start_server(app->handle(), {"127.0.0.1", 0}, {.workers = 2});
    ASSERT_TRUE(server.has_value()) << server.error().chain();
    // Read while the server still runs, because the second start has to ask for exactly this
    // number instead of 0.
    const auto port = (*server)->port();
    (*server)->stop();
    (*server)->wait();
    // Succeeds only if the first listener is really gone: stop asks for the end, wait sees it
    // through, and the old server object is still alive here.
    auto again = start_server(app->handle(), {"127.0.0.1", port});
    ASSERT_TRUE(again.has_value()) << again.error().chain();
    EXPECT_EQ((*again)->port(), port);
}

// Sets a variable for one test as UTF-16, and restores it after.
class ScopedVariable {
public:
    // On success the call returns the length without the terminator, so a result below 512 means
    // that the buffer holds the full value. A null value removes the variable. The name is kept as
    // a pointer and has to outlive the object; the tests pass literals.
    ScopedVariable(const wchar_t* name, const wchar_t* value) : m_name(name) {
        wchar_t old[512];
        const DWORD length = GetEnvironmentVariableW(name, old, 512);
        if (length > 0 && length < 512) m_old = std::wstring(old, length);
        SetEnvironmentVariableW(name, value);
    }
    // A null pointer deletes the variable, which is how one that was not set before becomes unset
    // again.
    ~ScopedVariable() { SetEnvironmentVariableW(m_name, m_old ? m_old->c_str() : nullptr); }

private:
    const wchar_t* m_name;
    std::optional<std::wstring> m_old;
};

TEST(WindowsServerSettings, ReadTheUnicodeEnvironment) {
    // Unset variables give the defaults. The address is taken as it stands, spaces and empty text
    // included, while the port may have a plus sign and leading zeros: "+08080" is 8080. The
    // accented letter U+00E9 has to arrive as the two UTF-8 bytes C3 A9.
    struct Case {
        const wchar_t* address;
        const wchar_t* port;
        ServerSettings expected;
    } cases[] = {
        {nullptr, nullptr, {"127.0.0.1", 6969}},
        {L" localhost ", L"+08080", {" localhost ", 8080}},
        {L"h\u00e9te", L"0", {"h\xc3\xa9te", 0}},
        {L"", L"1", {"", 1}},
        // An unpaired surrogate is not valid Unicode: the defaults.
        {L"bad\xd800", L"\xdc00", {"127.0.0.1", 6969}},
    };
    for (const auto& c : cases) {
        // Both guards end with each pass of the loop, so one case's values never leak into the
        // next.
        ScopedVariable address(L"SERVER_ADDRESS", c.address);
        ScopedVariable port(L"SERVER_PORT", c.port);
        auto settings = load_server_settings();
        ASSERT_TRUE(settings.has_value()) << settings.error().message;
        EXPECT_EQ(*settings, c.expected) << settings->address;
    }
    // One more than 65535, the largest 16-bit port. Unlike text that is not valid Unicode, it is
    // an error and does not fall back to the default.
    ScopedVariable port(L"SERVER_PORT", L"65536");
    auto refused = load_server_settings();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "Failed to parse server port: number too large to fit in target type");
}

}  // namespace
}  // namespace tarnwick::server
