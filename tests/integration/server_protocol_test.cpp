// HTTP/1.1 details of the local endpoint over a real loopback socket: slow
// clients, transfer codings, absolute-form targets, the body GET /login
// ignores, and accepting again after running out of descriptors.

#include "server/server.hpp"

#include "http_fixture.hpp"
#include "server/host_check.hpp"
#include "server/listener.hpp"
#include "server/log_limits.hpp"
#include "server/routes.hpp"
#include "server/shared_app_handle.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace tarnwick::server {
namespace {

using namespace http_test;

std::string events_head(std::uint16_t port, std::string_view fields) {
    return "POST /streamdeck/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
           std::string(fields) + "\r\n";
}

class ShortTimeouts : public HttpServer {
protected:
    ServerOptions options() const override {
        return {.timeouts = {.head = std::chrono::milliseconds(400), .body = std::chrono::milliseconds(300)}};
    }
};

TEST_F(ShortTimeouts, ABodyThatDoesNotArriveInTimeIsAnswered408) {
    for (const std::string& started : {events_head(m_port, "Content-Length: 100\r\n") + R"({"action":)",
                                       events_head(m_port, "Transfer-Encoding: chunked\r\n") + "5\r\n{\"act\r\n"}) {
        Client client("127.0.0.1", m_port);
        Response res = client.send_raw(started);
        EXPECT_EQ(res.result(), http::status::request_timeout);
        EXPECT_EQ(res[http::field::content_type], "text/plain; charset=utf-8");
        EXPECT_TRUE(client.closed_by_server());
    }
    // A head sent a few bytes at a time is cut without an answer.
    Client slow("127.0.0.1", m_port);
    asio::io_context context;
    tcp::socket socket(context);
    socket.connect({asio::ip::make_address("127.0.0.1"), m_port});
    asio::write(socket, asio::buffer(std::string_view("GET /login?token=x HTTP/1.1\r\nHo")));
    char byte;
    beast::error_code ec;
    socket.read_some(asio::buffer(&byte, 1), ec);
    EXPECT_TRUE(ec == asio::error::eof || ec == asio::error::connection_reset) << ec.message();
    EXPECT_TRUE(m_app->events().empty());
}

TEST_F(HttpServer, TransferCodingsOtherThanChunkedAre501) {
    const std::pair<const char*, const char*> cases[] = {
        {"Transfer-Encoding: gzip, chunked\r\n", "Unsupported transfer coding: gzip, chunked"},
        {"Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", "Unsupported transfer coding: gzip, chunked"},
        {"Transfer-Encoding: identity\r\n", "Unsupported transfer coding: identity"},
        {"Transfer-Encoding: chunked, identity\r\n", "Unsupported transfer coding: chunked, identity"},
    };
    for (const auto& [fields, text] : cases) {
        Client client("127.0.0.1", m_port);
        Response res = client.send_raw(events_head(m_port, fields) + "0\r\n\r\n");
        EXPECT_EQ(res.result(), http::status::not_implemented) << fields;
        EXPECT_EQ(res.body(), text);
        EXPECT_TRUE(client.closed_by_server()) << fields;
    }
    EXPECT_TRUE(m_app->events().empty());

    // Chunked alone is read as ever.
    std::string chunked = events_head(m_port, "Transfer-Encoding: Chunked\r\n");
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", key_down.size());
    chunked += size + std::string(key_down) + "\r\n0\r\n\r\n";
    EXPECT_EQ(Client("127.0.0.1", m_port).send_raw(chunked).result(), http::status::ok);
}

TEST_F(HttpServer, AbsoluteFormTargetsAreRoutedByTheirPath) {
    const std::string port = std::to_string(m_port);
    Response login = Client("127.0.0.1", m_port)
                         .send_raw("GET http://127.0.0.1:" + port +
                                   "/login?token=absolute HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n");
    EXPECT_EQ(login.result(), http::status::ok);
    auto event = m_app->wait_for_event("auth:login", 2s);
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->payload, json::string("absolute"));

    // The authority is the name checked, whatever the Host field says.
    EXPECT_EQ(Client("127.0.0.1", m_port)
                  .send_raw("GET http://evil.example:" + port + "/login?token=x HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                            "\r\n\r\n")
                  .result(),
              http::status::forbidden);
    EXPECT_EQ(Client("127.0.0.1", m_port)
                  .send_raw("GET ftp://127.0.0.1/login?token=x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                  .result(),
              http::status::bad_request);
    m_app->clear_events();

    // curl talking to us as to a proxy sends the absolute form.
    EXPECT_EQ(curl("--noproxy '' --proxy " + url("") + " -H 'Content-Type: application/json' --data '{}' " +
                   url("/streamdeck/connect")),
              "200\n{\"status\":\"Connected\"}");
    EXPECT_TRUE(m_app->wait_for_event("streamdeck:connect", 2s).has_value());
}

TEST_F(HttpServer, LoginIgnoresItsBody) {
    const std::string target = "/login?token=body";
    // Large (declared or chunked), or in a coding we do not know: answered,
    // never refused.
    Response large = send(request(http::verb::get, target, std::string(std::size_t{70} * 1024, 'b')));
    EXPECT_EQ(large.result(), http::status::ok);
    Client chunked("127.0.0.1", m_port);
    EXPECT_EQ(chunked
                  .send_raw("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n" +
                            "14000\r\n" + std::string(0x14000, 'c') + "\r\n0\r\n\r\n")
                  .result(),
              http::status::ok);
    auto coded = request(http::verb::get, target, "not compressed at all");
    coded.set(http::field::content_encoding, "compress");
    Client client("127.0.0.1", m_port);
    EXPECT_EQ(client.send(std::move(coded)).result(), http::status::ok);
    // A small body is read and dropped, and the connection goes on.
    EXPECT_EQ(client.send(request(http::verb::get, target, "small body")).result(), http::status::ok);
    EXPECT_EQ(client.send(request(http::verb::get, "/nothing")).result(), http::status::not_found);
    EXPECT_EQ(m_app->events().size(), 4u);
}

// A raw client socket that answers within a deadline or not at all: a
// connection nobody accepts must fail the test, not hang it.
class RawClient {
public:
    RawClient(const BoundAddress& bound) {
        const auto address = asio::ip::make_address(bound.address);
        if (address.is_v6()) {
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            const auto bytes = address.to_v6().to_bytes();
            std::copy(bytes.begin(), bytes.end(), a.sin6_addr.s6_addr);
            a.sin6_port = htons(bound.port);
            std::memcpy(&m_address, &a, sizeof a);
            m_length = sizeof a;
        } else {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(address.to_v4().to_uint());
            a.sin_port = htons(bound.port);
            std::memcpy(&m_address, &a, sizeof a);
            m_length = sizeof a;
        }
        m_fd = ::socket(m_address.ss_family, SOCK_STREAM, 0);
    }
    ~RawClient() {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool connect() { return ::connect(m_fd, reinterpret_cast<const sockaddr*>(&m_address), m_length) == 0; }
    // The first line of the answer to a sign-in, or empty after timeout.
    std::string login(std::chrono::milliseconds timeout) {
        const std::string req = "GET /login?token=x HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
        if (::send(m_fd, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) return {};
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) return {};
        char buffer[256];
        const auto n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0) return {};
        const std::string_view got(buffer, static_cast<std::size_t>(n));
        return std::string(got.substr(0, got.find("\r\n")));
    }

private:
    sockaddr_storage m_address{};
    socklen_t m_length = 0;
    int m_fd = -1;
};

// The listener of a name bound on several addresses (localhost on 127.0.0.1
// and ::1), here two sockets on 127.0.0.1 so that it does not depend on how
// this machine resolves localhost.
class TwoListeningSockets : public ::testing::Test {
protected:
    void SetUp() override {
        auto ctx = host::make_context(config::embedded_config());
        ASSERT_TRUE(ctx.has_value());
        m_app = HeadlessApp::with_window(std::move(*ctx));
        const tcp::endpoint loopback{asio::ip::make_address("127.0.0.1"), 0};
        const tcp::endpoint endpoints[] = {loopback, loopback};
        auto listener = detail::Listener::bind(endpoints);
        ASSERT_TRUE(listener.has_value()) << listener.error().message;
        m_listener = std::move(*listener);
        const SharedAppHandle shared(m_app->handle());
        auto worker = std::make_unique<detail::Worker>(make_app_data(shared, std::make_shared<LogLimits>()));
        worker->thread = std::thread([context = &worker->context] { worker_run(*context); });
        m_workers.push_back(std::move(worker));
    }
    void TearDown() override {
        if (m_listener) m_listener->stop();
        for (auto& worker : m_workers) {
            worker->guard.reset();
            worker->context.stop();
            if (worker->thread.joinable()) worker->thread.join();
        }
    }
    static void worker_run(asio::io_context& context) { context.run(); }

    std::unique_ptr<HeadlessApp> m_app;
    // Declared before the listener so that they outlive it: a pending accept
    // holds a socket of a worker's io_context until the listener is gone.
    std::vector<std::unique_ptr<detail::Worker>> m_workers;
    std::unique_ptr<detail::Listener> m_listener;
    HostPolicy m_hosts{"127.0.0.1"};
};

TEST_F(TwoListeningSockets, EachWaitsOutItsOwnFailures) {
    const auto bound = m_listener->bound();
    ASSERT_EQ(bound.size(), 2u);
    std::vector<std::unique_ptr<RawClient>> clients;
    for (const auto& address : bound) clients.push_back(std::make_unique<RawClient>(address));
    m_listener->start(m_workers, m_hosts, {});

    // No descriptor left for the server: the soft limit goes down to the
    // lowest free descriptor, so every accept fails with EMFILE and each
    // listening socket waits to try again.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int lowest_free = ::dup(0);
    ASSERT_GE(lowest_free, 0);
    ::close(lowest_free);
    rlimit exhausted = saved;
    exhausted.rlim_cur = static_cast<rlim_t>(lowest_free);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &exhausted), 0);
    bool connected = true;
    for (auto& client : clients) connected = client->connect() && connected;
    // Nothing shows that both sockets have met their failure; they do within
    // a few milliseconds of the connections arriving.
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_TRUE(connected);

    for (std::size_t i = 0; i < clients.size(); ++i)
        EXPECT_EQ(clients[i]->login(5s), "HTTP/1.1 200 OK") << "port " << bound[i].port << " was never accepted again";
}

}  // namespace
}  // namespace tarnwick::server
