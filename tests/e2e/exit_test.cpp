// The program's end while the local endpoint is busy: the window closes
// while key actions keep arriving, and the process must end with status 0
// every time, however the server's workers are caught. The server threads
// are never stopped, so whatever they use (the log above all) must outlive
// them.

#include "program_fixture.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <atomic>
#include <thread>

namespace tarnwick::e2e {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// A port that was free a moment ago.
std::uint16_t free_port() {
    asio::io_context context;
    tcp::acceptor acceptor(context, {asio::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port();
}

std::string post(std::uint16_t port, std::string_view action) {
    const std::string body = R"({"action":")" + std::string(action) +
                             R"(","context":"c","device":"d","event":"keyDown",)"
                             R"("payload":{"coordinates":{"column":0,"row":1},"isInMultiAction":false,"settings":{}}})";
    return "POST /streamdeck/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Posts key actions over one kept-alive connection, reconnecting when it
// drops, until told to stop; known actions (an event for the page and an
// info line) and unknown ones (a warn line) in turn.
void keep_posting(std::uint16_t port, const std::atomic<bool>& stop) {
    const std::string requests[] = {post(port, "com.quenfall.tarnwick.skip_alert"),
                                    post(port, "com.quenfall.tarnwick.no_such_action")};
    asio::io_context context;
    std::size_t sent = 0;
    while (!stop) {
        tcp::socket socket(context);
        beast::error_code ec;
        socket.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
        if (ec) {
            std::this_thread::sleep_for(5ms);
            continue;
        }
        beast::flat_buffer buffer;
        while (!stop && !ec) {
            asio::write(socket, asio::buffer(requests[sent++ % 2]), ec);
            if (ec) break;
            http::response<http::string_body> response;
            http::read(socket, buffer, response, ec);
        }
    }
}

using ExitUnderLoad = ProgramTest;

TEST_F(ExitUnderLoad, EndsWithStatusZeroWhileRequestsArrive) {
    // Before the end path was made safe, 7 of 12 such ends crashed (status
    // 139); eight runs catch that all but certainly, within the test's time.
    constexpr int runs = 8;
    constexpr auto budget = 100s;
    const auto started = std::chrono::steady_clock::now();
    int done = 0;
    std::vector<std::string> failures;
    for (int run = 0; run < runs && std::chrono::steady_clock::now() - started < budget; ++run) {
        std::filesystem::remove(m_dir.path() / "requests.jsonl");
        const auto port = free_port();
        start_program("exit_under_load.html?events=200", TARNWICK_PROGRAM,
                      {{"SERVER_PORT", std::to_string(port)}, {"TARNWICK_LOG", "trace"}});
        ASSERT_FALSE(report("ready").empty()) << "run " << run;

        std::atomic<bool> stop{false};
        std::vector<std::thread> senders;
        for (int i = 0; i < 8; ++i) senders.emplace_back(keep_posting, port, std::cref(stop));
        const auto status = m_program.wait_exit(60s);
        stop = true;
        for (auto& sender : senders) sender.join();
        ASSERT_TRUE(status) << "run " << run << ": the program did not end";
        if (*status != 0) failures.push_back("run " + std::to_string(run) + ": status " + std::to_string(*status));
        m_program.stop();
        ++done;
    }
    EXPECT_GE(done, 3) << "too few runs in the time";
    const std::string err = program_output("program.err");
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures) << "\nprogram stderr (end):\n"
                                  << err.substr(err.size() - std::min<std::size_t>(err.size(), 2000));
}

}  // namespace
}  // namespace tarnwick::e2e
