// The local endpoint over a real loopback socket: the real server on port 0,
// Beast's client and curl as the callers, the headless host as the page.

#include "server/server.hpp"

#include "http_fixture.hpp"
#include "support/capture_log.hpp"

namespace tarnwick::server {
namespace {

using namespace http_test;

TEST_F(HttpServer, LoginDeliversTheTokenToThePage) {
    // Both spellings of a space are decoded, %20 and the plus sign of form encoding, so a%20b+c
    // must arrive as "a b c".
    Response res = send(request(http::verb::get, "/login?token=a%20b+c"));
    EXPECT_EQ(res.result(), http::status::ok);
    EXPECT_EQ(res[http::field::content_type], "text/html; charset=utf-8");
    EXPECT_NE(res.body().find("<h1>Login successful</h1>"), std::string::npos);
    auto event = m_app->wait_for_event("auth:login", 2s);
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->payload, json::string("a b c"));
    EXPECT_EQ(event->target, "main");

    // Without a token the same route answers with an error page, not with the 404 of an unknown
    // route.
    Response missing = send(request(http::verb::get, "/login"));
    EXPECT_EQ(missing.result(), http::status::bad_request);
    EXPECT_NE(missing.body().find("<h1>Error</h1>"), std::string::npos);
}

TEST_F(HttpServer, LoginFromABrowserLikeClient) {
    // curl sends the query exactly as a redirect would carry it.
    EXPECT_EQ(curl("'" + url("/login?foo=1&token=tok%2Bx") + "'").substr(0, 4), "200\n");
    auto event = m_app->wait_for_event("auth:login", 2s);
    ASSERT_TRUE(event.has_value());
    // %2B has to be decoded exactly once: tok%2Bx becomes tok+x, and a second pass would turn that
    // plus into a space.
    EXPECT_EQ(event->payload, json::string("tok+x"));
}

// A known path with the wrong method is answered 404 like an unknown path, not 405, and a trailing
// slash makes /login/ a different path from /login.
TEST_F(HttpServer, UnknownRoutesAndMethodsAre404WithAnEmptyBody) {
    const std::pair<http::verb, const char*> cases[] = {
        {http::verb::post, "/login"},
        {http::verb::get, "/streamdeck/events"},
        {http::verb::get, "/streamdeck/connect"},
        {http::verb::get, "/login/"},
        {http::verb::get, "/"},
        {http::verb::put, "/streamdeck/events"},
    };
    for (const auto& [method, target] : cases) {
        // Requests other than GET carry a JSON body with its content type, so the 404 comes from
        // the route and not from a complaint about the body.
        Response res = send(request(method, target, method == http::verb::get ? "" : "{}", "application/json"));
        EXPECT_EQ(res.result(), http::status::not_found) << target;
        EXPECT_EQ(res.body(), "") << target;
    }
}

TEST_F(HttpServer, ConnectAndEventsReachThePage) {
    Response connect = post_connect(R"({"port":"28196","plugin_id":"abc"})");
    EXPECT_EQ(connect.result(), http::status::ok);
    EXPECT_EQ(connect[http::field::content_type], "application/json");
    EXPECT_EQ(connect.body(), R"({"status":"Connected"})");
    auto announced = m_app->wait_for_event("streamdeck:connect", 2s);
    ASSERT_TRUE(announced.has_value());
    // Comparing the serialized text also pins the port as a string and the order of the members.
    EXPECT_EQ(json::serialize(announced->payload), R"({"port":"28196","plugin_id":"abc"})");

    Response event = post_events(std::string(key_down));
    EXPECT_EQ(event.result(), http::status::ok);
    EXPECT_EQ(event.body(), R"({"status":"OK"})");
    auto relayed = m_app->wait_for_event("streamdeck:event", 2s);
    ASSERT_TRUE(relayed.has_value());
    // Of the whole keyDown message the page gets only the action, without its
    // com.quenfall.tarnwick. prefix; context, device and payload are dropped.
    EXPECT_EQ(relayed->payload, (json::object{{"action", "skip_alert"}}));

    // The port is a JSON number here where a string is wanted, and plugin_id is absent, so the
    // body is valid JSON of the wrong shape: a 400 with a plain text answer.
    Response refused = post_connect(R"({"port":28196})");
    EXPECT_EQ(refused.result(), http::status::bad_request);
    EXPECT_EQ(refused[http::field::content_type], "text/plain; charset=utf-8");
    // request() gets no content type and sends no such field, so the answer is about the type
    // although {} is valid JSON.
    auto untyped = request(http::verb::post, "/streamdeck/connect", "{}");
    EXPECT_EQ(send(std::move(untyped)).body(), "Content type error");
}

TEST_F(HttpServer, KeepAliveServesSeveralRequestsOnOneConnection) {
    // One Client for the whole test: send() of the fixture would connect anew each time and prove
    // nothing about keep-alive.
    Client client("127.0.0.1", m_port);
    for (int i = 0; i < 3; ++i) {
        auto req = request(http::verb::post, "/streamdeck/events", std::string(key_down));
        EXPECT_EQ(client.send(std::move(req)).result(), http::status::ok);
    }
    // Refusals of requests without a body keep the connection too.
    EXPECT_EQ(client.send(request(http::verb::get, "/nothing")).result(), http::status::not_found);
    auto foreign = request(http::verb::get, "/login?token=x");
    foreign.set(http::field::host, "evil.example");
    EXPECT_EQ(client.send(std::move(foreign)).result(), http::status::forbidden);
    // A good request after the 404 and the 403 shows that neither refusal ended the connection.
    EXPECT_EQ(client.send(request(http::verb::get, "/login?token=x")).result(), http::status::ok);
    // An answer given without reading the body ends the connection.
    auto too_big = request(http::verb::post, "/streamdeck/connect", std::string(3'000'000, ' '), "application/json");
    // 3,000,000 bytes are over the 2,097,152 allowed on this route. On a connection kept open, the
    // unread rest would be taken for the start of the next request.
    EXPECT_EQ(client.send(std::move(too_big)).result(), http::status::payload_too_large);
    EXPECT_TRUE(client.closed_by_server());
}

TEST_F(HttpServer, EveryContentCodingIsDecoded) {
    const TempDir dir;
    const auto plain = dir.write("payload.json", key_down);
    // -k keeps payload.json, which the zstd command below and its own -k output still need.
    ASSERT_EQ(run("gzip -k -9 '" + plain.string() + "'").status, 0);
    ASSERT_EQ(run("zstd -q -k -19 '" + plain.string() + "'").status, 0);
    // A list of codings names them in the order they were applied. For "gzip, br" the body is
    // gzipped first and brotli wraps the result, so the server must undo br before gzip.
    const std::pair<std::string, std::string> bodies[] = {
        {"gzip", dir.read("payload.json.gz")},
        {"zstd", dir.read("payload.json.zst")},
        {"deflate", deflate_zlib(key_down, false)},
        {"br", brotli(key_down)},
        {"identity", std::string(key_down)},
        {"gzip, br", brotli(deflate_zlib(key_down, true))},
        {"deflate,zstd",
         [&] {
             // zlib inside, zstd outside, matching "deflate,zstd"; that list also has no space
             // after the comma. -f lets zstd replace an existing output file.
             const auto inner = dir.write("inner", deflate_zlib(key_down, false));
             run("zstd -q -f '" + inner.string() + "' -o '" + (dir.path() / "inner.zst").string() + "'");
             return dir.read("inner.zst");
         }()},
    };
    for (const auto& [coding, body] : bodies) {
        // Forget the events of the pass before, so that the wait below cannot be met by one of
        // them.
        m_app->clear_events();
        Response res = post_events(body, coding);
        EXPECT_EQ(res.result(), http::status::ok) << coding << ": " << res.body();
        EXPECT_TRUE(m_app->wait_for_event("streamdeck:event", 2s).has_value()) << coding;
    }
    // The connect route has to decode bodies as well; two codings stand in for the rest here.
    const std::string connect_body = R"({"port":"1","plugin_id":"gz"})";
    EXPECT_EQ(post_connect(deflate_zlib(connect_body, true), "gzip").result(), http::status::ok);
    EXPECT_EQ(post_connect(brotli(connect_body), "br").result(), http::status::ok);

    // curl's own upload of a file made by the zstd tool.
    const std::string via_curl = curl("-H 'Content-Encoding: zstd' --data-binary @'" +
                                      (dir.path() / "payload.json.zst").string() + "' " + url("/streamdeck/events"));
    EXPECT_EQ(via_curl, "200\n{\"status\":\"OK\"}");
}

TEST_F(HttpServer, UnknownOrBrokenCodingsAreRefused) {
    // A coding the server does not know is 415, while a known coding whose data cannot be decoded
    // is 400, as the cases below show.
    Response unknown = post_events(std::string(key_down), "compress");
    EXPECT_EQ(unknown.result(), http::status::unsupported_media_type);
    EXPECT_EQ(unknown[http::field::content_type], "text/plain; charset=utf-8");

    std::string truncated = deflate_zlib(key_down, true);
    // Half a gzip stream starts with a valid header but lacks its end, so the error shows only
    // when the input runs out.
    truncated.resize(truncated.size() / 2);
    for (const auto& [body, coding] :
         {std::pair{truncated, "gzip"}, {std::string("not zstd at all"), "zstd"}, {std::string(key_down), "br"}}) {
        Response res = post_events(body, coding);
        EXPECT_EQ(res.result(), http::status::bad_request) << coding;
        EXPECT_EQ(res[http::field::content_type], "text/plain; charset=utf-8");
    }
    // {} is no zlib stream: '{' is 0x7B, whose low four bits are 11 where a zlib header must have
    // 8.
    Response connect = post_connect("{}", "deflate");
    EXPECT_EQ(connect.result(), http::status::bad_request);
    EXPECT_TRUE(m_app->events().empty());
}

TEST_F(HttpServer, EventsBodyLimit) {
    std::string at_limit(key_down);
    // Trailing spaces are legal after a JSON value, so the message stays valid while it grows to
    // exactly 262,144 bytes, the largest size accepted.
    at_limit.append(262'144 - at_limit.size(), ' ');
    EXPECT_EQ(post_events(at_limit).result(), http::status::ok);

    // One byte over the limit. Spaces alone are not JSON either, yet the answer is 413 and not
    // 400: size is judged before content.
    Response over = post_events(std::string(262'145, ' '));
    EXPECT_EQ(over.result(), http::status::payload_too_large);
    EXPECT_EQ(over.body(), "payload reached size limit");
    EXPECT_EQ(over[http::field::content_type], "text/plain; charset=utf-8");

    // A few KB on the wire that would decode to 1 MiB.
    const TempDir dir;
    std::string big(key_down);
    big.append(std::size_t{1024} * 1024, ' ');
    const auto file = dir.write("big.json", big);
    ASSERT_EQ(run("zstd -q -19 '" + file.string() + "'").status, 0);
    const std::string bomb = dir.read("big.json.zst");
    // Makes sure the compressed body is far below the limit, so the 413 that follows can only come
    // from the decoded size.
    EXPECT_LT(bomb.size(), 4096u);
    Response refused = post_events(bomb, "zstd");
    EXPECT_EQ(refused.result(), http::status::payload_too_large);
    EXPECT_EQ(refused.body(), "payload reached size limit");

    // A chunked upload has no declared length: it is cut off while read.
    const auto chunked =
        curl("-H 'Transfer-Encoding: chunked' --data-binary @'" + file.string() + "' " + url("/streamdeck/events"));
    EXPECT_EQ(chunked, "413\npayload reached size limit");
    // The one event is from the body at the limit; none of the three oversized ones reached the
    // page.
    EXPECT_TRUE(m_app->events().size() == 1);
}

TEST_F(HttpServer, ConnectBodyLimit) {
    // The declared length alone decides; the body is never read.
    Client client("127.0.0.1", m_port);
    // Declares 2,097,153 bytes, one more than 2 MiB, and sends none of them. A server that waited
    // for the body would not answer at once.
    Response declared = client.send_raw(
        "POST /streamdeck/connect HTTP/1.1\r\nHost: localhost\r\n"
        "Content-Type: application/json\r\nContent-Length: 2097153\r\n\r\n");
    EXPECT_EQ(declared.result(), http::status::payload_too_large);
    EXPECT_EQ(declared.body(), "JSON payload (2097153 bytes) is larger than allowed (limit: 2097152 bytes).");

    // 3 MiB of one letter shrink to a few KB, so the declared length passes and the limit is met
    // only while decoding. That is why the message below gives no payload size, unlike the one
    // above.
    const std::string big = R"({"port":"1","pad":")" + std::string(std::size_t{3} * 1024 * 1024, 'x') + "\"}";
    Response grown = post_connect(deflate_zlib(big, true), "gzip");
    EXPECT_EQ(grown.result(), http::status::payload_too_large);
    EXPECT_EQ(grown.body(), "JSON payload has exceeded limit (2097152 bytes).");

    const TempDir dir;
    const auto file = dir.write("big.json", big);
    const auto chunked = curl("-H 'Content-Type: application/json' -H 'Transfer-Encoding: chunked' --data-binary @'" +
                              file.string() + "' " + url("/streamdeck/connect"));
    EXPECT_EQ(chunked, "413\nJSON payload has exceeded limit (2097152 bytes).");
    EXPECT_TRUE(m_app->events().empty());
}

TEST_F(HttpServer, HostHeaderMustNameThisEndpoint) {
    const std::string port = std::to_string(m_port);
    for (const std::string& host :
         {"localhost:" + port, "127.0.0.1:" + port, "[::1]:" + port, std::string("localhost")}) {
        auto req = request(http::verb::get, "/login?token=x");
        req.set(http::field::host, host);
        EXPECT_EQ(send(std::move(req)).result(), http::status::ok) << host;
    }
    // Drops the events of the four accepted logins, so that the count further down covers only
    // what comes after.
    m_app->clear_events();
    // localhost.evil.example begins with an accepted name: the whole host has to match, not a
    // prefix of it.
    for (const std::string& host :
         {std::string("evil.example"), "evil.example:" + port, std::string("localhost.evil.example")}) {
        auto req = request(http::verb::post, "/streamdeck/events", std::string(key_down));
        req.set(http::field::host, host);
        Response res = send(std::move(req));
        EXPECT_EQ(res.result(), http::status::forbidden) << host;
        EXPECT_EQ(res[http::field::content_type], "text/plain; charset=utf-8");
    }
    // HTTP/1.1 requires a Host field, so its absence is refused; HTTP/1.0 does not, and the next
    // request without one is served.
    Response no_host = Client("127.0.0.1", m_port).send_raw("GET /login?token=x HTTP/1.1\r\n\r\n");
    EXPECT_EQ(no_host.result(), http::status::forbidden);
    Response old_client = Client("127.0.0.1", m_port).send_raw("GET /login?token=x HTTP/1.0\r\n\r\n");
    EXPECT_EQ(old_client.result(), http::status::ok);
    // Beast writes the version as major times ten plus minor: 10 is HTTP/1.0, so the answer keeps
    // to the client's version.
    EXPECT_EQ(old_client.version(), 10u);
    // Checked before routing: an unknown path under a foreign name is 403 too.
    EXPECT_EQ(Client("127.0.0.1", m_port).send_raw("GET /x HTTP/1.1\r\nHost: evil.example\r\n\r\n").result(),
              http::status::forbidden);
    ASSERT_EQ(m_app->events().size(), 1u);  // only the HTTP/1.0 login

    // A rebinding attack as a browser would make it: curl resolving the
    // attacker's name to our address.
    EXPECT_EQ(curl("--resolve evil.example:" + port + ":127.0.0.1 http://evil.example:" + port + "/login?token=x")
                  .substr(0, 4),
              "403\n");
}

TEST_F(HttpServer, MalformedRequestsGetA400) {
    // The Host line has no colon, so the head cannot be parsed. The answer is 400, not the 403 of
    // a request whose Host is merely missing.
    Response res = Client("127.0.0.1", m_port).send_raw("GET /login?token=x HTTP/1.1\r\nHost localhost\r\n\r\n");
    EXPECT_EQ(res.result(), http::status::bad_request);
}

TEST(HttpServerStart, PortTakenFailsTheStartWithTheBindError) {
    asio::io_context context;
    // This constructor opens, binds and listens, and the acceptor lives to the end of the test, so
    // the port stays taken for both attempts below.
    tcp::acceptor taken(context, {asio::ip::make_address("127.0.0.1"), 0});
    const auto port = taken.local_endpoint().port();
    auto ctx = host::make_context(config::embedded_config());
    ASSERT_TRUE(ctx.has_value());
    auto app = HeadlessApp::with_window(std::move(*ctx));

    auto server = start_server(app->handle(), {"127.0.0.1", port});
    ASSERT_FALSE(server.has_value());
    EXPECT_EQ(server.error().message, "Address already in use");

    // The thread body reports it and returns; nothing else stops.
    ::testing::internal::CaptureStderr();
    // Called on the test's own thread: if it did not return after the failed start, the test would
    // hang here.
    run_server_thread({"127.0.0.1", port}, app->handle());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Failed to initialize server: Address already in use\n");
}

TEST(HttpServerStart, UnresolvableNameFailsWithTheResolverError) {
    auto ctx = host::make_context(config::embedded_config());
    ASSERT_TRUE(ctx.has_value());
    auto app = HeadlessApp::with_window(std::move(*ctx));
    // The top-level name .invalid is reserved and does not resolve, so the start fails before
    // there is an address to bind.
    auto server = start_server(app->handle(), {"no-such-host.invalid", 0});
    ASSERT_FALSE(server.has_value());
    EXPECT_FALSE(server.error().message.empty());
    EXPECT_TRUE(server.error().code);
}

TEST(HttpServerStart, NameIsBoundOnEveryAddressItResolvesTo) {
    auto ctx = host::make_context(config::embedded_config());
    ASSERT_TRUE(ctx.has_value());
    auto app = HeadlessApp::with_window(std::move(*ctx));
    auto server = start_server(app->handle(), {"localhost", 0});
    ASSERT_TRUE(server.has_value()) << server.error().message;

    std::vector<std::string> addresses;
    for (const auto& bound : (*server)->bound()) {
        addresses.push_back(bound.address);
        // Uses the port reported with each address, since with port 0 the system picks one per
        // socket and they need not be equal.
        Client client(bound.address, bound.port);
        Request req{http::verb::get, "/login?token=" + bound.address, 11};
        req.set(http::field::host, "localhost:" + std::to_string(bound.port));
        EXPECT_EQ(client.send(std::move(req)).result(), http::status::ok) << bound.address;
    }
    EXPECT_NE(std::ranges::find(addresses, "127.0.0.1"), addresses.end());
    // ::1 is expected only if this machine can bind it and its resolver lists it for localhost;
    // the status of the pipeline is that of grep.
    if (ipv6_loopback_available() && run("getent ahosts localhost | grep -q '^::1'").status == 0) {
        EXPECT_NE(std::ranges::find(addresses, "::1"), addresses.end());
    }
    (*server)->stop();
}

TEST(HttpServerStart, ServesOnTheIpv6Loopback) {
    if (!ipv6_loopback_available()) GTEST_SKIP() << "no IPv6 loopback here";
    auto ctx = host::make_context(config::embedded_config());
    ASSERT_TRUE(ctx.has_value());
    auto app = HeadlessApp::with_window(std::move(*ctx));
    auto server = start_server(app->handle(), {"::1", 0});
    ASSERT_TRUE(server.has_value()) << server.error().message;
    ASSERT_EQ((*server)->bound().size(), 1u);
    EXPECT_EQ((*server)->bound()[0].address, "::1");
    Client client("::1", (*server)->port());
    Request req{http::verb::get, "/login?token=v6", 11};
    // An IPv6 address in a Host field needs brackets, or its colons could not be told from the one
    // before the port.
    req.set(http::field::host, "[::1]:" + std::to_string((*server)->port()));
    EXPECT_EQ(client.send(std::move(req)).result(), http::status::ok);
}

TEST(HttpServerStart, AnAddressOtherThanLoopbackIsAnnouncedAndStillChecksHost) {
    auto ctx = host::make_context(config::embedded_config());
    ASSERT_TRUE(ctx.has_value());
    auto app = HeadlessApp::with_window(std::move(*ctx));
    // Set up before the servers start, because the warning is written during the start.
    tarnwick::testing::LogCapture log("warn");
    auto loopback = start_server(app->handle(), {"127.0.0.1", 0});
    ASSERT_TRUE(loopback.has_value()) << loopback.error().message;
    EXPECT_TRUE(log.lines().empty());
    (*loopback)->stop();

    auto server = start_server(app->handle(), {"0.0.0.0", 0});
    ASSERT_TRUE(server.has_value()) << server.error().message;
    const auto port = (*server)->port();
    // Compares the whole list, so there must be exactly one warning, and it must name the port
    // really bound and not the 0 that was asked for.
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"warn tarnwick::server The local endpoint listens on 0.0.0.0 port " +
                                       std::to_string(port) +
                                       ", which is not a loopback address: it is reachable from the "
                                       "network"});
    // Every name but the loopback names and the configured one is still
    // refused: a rebinding page's name reaches a wildcard socket too.
    for (const auto& [host, status] : std::vector<std::pair<std::string, http::status>>{
             {"evil.example:" + std::to_string(port), http::status::forbidden},
             {"127.0.0.1:" + std::to_string(port), http::status::ok},
             {"localhost", http::status::ok}}) {
        Request req{http::verb::get, "/login?token=x", 11};
        req.set(http::field::host, host);
        EXPECT_EQ(Client("127.0.0.1", port).send(std::move(req)).result(), status) << host;
    }
    (*server)->stop();
}

TEST(HttpServerStart, StopEndsTheServerAndReleasesThePort) {
    auto ctx = host::make_context(config::embedded_config());
    ASSERT_TRUE(ctx.has_value());
    auto app = HeadlessApp::with_window(std::move(*ctx));
    // Several workers, so that stop and wait have more than one thread to bring to an end.
    auto server = start_server(app->handle(), {"127.0.0.1", 0}, {.workers = 3});
    ASSERT_TRUE(server.has_value());
    const auto port = (*server)->port();
    bool notified = false;
    (*server)->on_stopped([&] { notified = true; });
    (*server)->stop();
    (*server)->wait();
    // Read only after wait() has returned: the flag is a plain bool, and the callback must have
    // run by then.
    EXPECT_TRUE(notified);
    asio::io_context context;
    tcp::socket socket(context);
    beast::error_code ec;
    socket.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
    // Nothing listens on the port any more, so the connection is refused; success here would mean
    // that the listening socket outlived the server.
    EXPECT_TRUE(ec);
}

}  // namespace
}  // namespace tarnwick::server
