// Events into the page of the real program: a burst of key presses reaches
// a listening page complete and in the order it was sent, both through the
// module that the program has WebKit load into the web process and, in a
// copy of the program without that module, through scripts; and it reaches
// each new document the window goes to, in whichever web process.

#include "program_fixture.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <random>

namespace tarnwick::e2e {
namespace {

// Writes every request in one go on one connection (pipelined, as a burst
// arrives) and reads until each has been answered; the answers' statuses.
std::vector<int> send_requests(int port, const std::string& requests, std::size_t count) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return {};
    }
    timeval timeout{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // Reading goes on beside writing: the server answers while the burst
    // is still arriving, and a full receive buffer would stall both sides.
    std::vector<int> statuses;
    std::thread reader([&] {
        std::string answers;
        std::array<char, 65536> buffer{};
        std::size_t scanned = 0;
        while (statuses.size() < count) {
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n <= 0) break;
            answers.append(buffer.data(), static_cast<std::size_t>(n));
            for (auto at = answers.find("HTTP/1.1 ", scanned); at != std::string::npos && at + 12 <= answers.size();
                 at = answers.find("HTTP/1.1 ", scanned)) {
                statuses.push_back(std::atoi(answers.substr(at + 9, 3).c_str()));
                scanned = at + 12;
            }
        }
    });
    for (std::size_t sent = 0; sent < requests.size();) {
        const ssize_t n = ::send(fd, requests.data() + sent, requests.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    reader.join();
    ::close(fd);
    return statuses;
}

// A key press's request: its body as the plug-in posts it.
std::string press_request(int port, const std::string& body) {
    return "POST /streamdeck/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A sign-in's request, as the browser sends it when the sign-in page sends
// it back to the program.
std::string login_request(int port, const std::string& token) {
    return "GET /login?token=" + token + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nSec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: navigate\r\nSec-Fetch-Dest: document\r\n\r\n";
}

std::vector<int> send_burst(int port, const std::vector<std::string>& bodies) {
    std::string requests;
    for (const auto& body : bodies) requests += press_request(port, body);
    return send_requests(port, requests, bodies.size());
}

// A key press body for each action, as the plug-in posts it.
std::vector<std::string> press_bodies(const std::vector<std::string>& actions) {
    std::vector<std::string> bodies;
    for (const auto& action : actions)
        bodies.push_back(R"({"action":"com.quenfall.tarnwick.)" + action +
                         R"(","context":"c","device":"d","event":"keyDown","payload":{"coordinates":)"
                         R"({"column":0,"row":1},"isInMultiAction":false,"settings":{}}})");
    return bodies;
}

// Every byte but letters and digits as %XX, for a URL in a query.
std::string query_encoded(std::string_view text) {
    std::string encoded;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            encoded += c;
        } else {
            char buffer[4];
            std::snprintf(buffer, sizeof buffer, "%%%02X", static_cast<unsigned char>(c));
            encoded += buffer;
        }
    }
    return encoded;
}

// Whether the program runs where it was built, beside its web-process
// module, or as a copy in a folder of its own without it.
class DeliveryInProgram : public ProgramTest, public ::testing::WithParamInterface<bool> {};

// The warning either way of finding no module gives.
constexpr std::string_view no_module = "page delivery module";

TEST_P(DeliveryInProgram, ABurstOfKeyPressesReachesThePageCompleteAndInOrder) {
    // Fewer than the events one page may have waiting: none may be refused,
    // however slowly the page takes them.
    constexpr int presses = 3000;
    const std::array<std::string, 7> actions = {"mute_alerts",  "unmute_alerts", "toggle_alerts",    "skip_alert",
                                                "pause_alerts", "resume_alerts", "increment_counter"};
    std::mt19937 pick(12);
    std::vector<std::string> sent;
    for (int i = 0; i < presses; ++i) sent.push_back(actions[pick() % actions.size()]);
    const auto bodies = press_bodies(sent);

    const bool with_module = GetParam();
    std::string program = TARNWICK_PROGRAM;
    if (!with_module) {
        const auto bare = m_dir.path() / "bare";
        std::filesystem::create_directories(bare);
        std::filesystem::copy_file(program, bare / "tarnwick");
        program = (bare / "tarnwick").string();
    }
    const int port = free_port();
    start_program("burst.html?count=" + std::to_string(presses), program.c_str(),
                  {{"SERVER_PORT", std::to_string(port)}, {"TARNWICK_LOG", "warn"}});
    (void)report("ready");  // waits until the page listens; a missing report fails the test

    auto statuses = send_burst(port, bodies);
    ASSERT_EQ(statuses.size(), bodies.size());
    EXPECT_EQ(std::ranges::count(statuses, 200), presses);

    auto seen = report("events");
    std::vector<std::string> received;
    for (const auto& action : seen.at("actions").as_array()) received.emplace_back(action.as_string());
    ASSERT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent) << "the page saw the key presses in another order";
    const std::string log = program_output("program.err");
    EXPECT_EQ(log.find("Failed to emit"), std::string::npos);
    EXPECT_EQ(log.find(no_module) != std::string::npos, !with_module) << log;
}

INSTANTIATE_TEST_SUITE_P(Delivery, DeliveryInProgram, ::testing::Bool(), [](const auto& info) {
    return info.param ? std::string("ThroughTheWebProcessModule") : std::string("AsScriptsWithoutTheModule");
});

// The page takes its first batch as a message and the later ones over a
// channel of the window's own. A new document gets a new channel: one in
// another web process (the window went through another site's page, which
// sent it back), and one in the same process (a page of the same site).
TEST_F(ProgramTest, KeyPressesReachEachNewDocumentTheWindowGoesTo) {
    constexpr int presses = 300;
    const int port = free_port();
    const std::string local = m_server->origin(local_host) + "/rounds.html?count=" + std::to_string(presses);
    const std::string third = local + "&round=3";
    const std::string second = local + "&round=2&next=" + query_encoded(third);
    const std::string through_foreign = m_server->origin(foreign_host) + "/redirect.html?to=" + query_encoded(second);
    start_program("rounds.html?count=" + std::to_string(presses) + "&round=1&next=" + query_encoded(through_foreign),
                  TARNWICK_PROGRAM, {{"SERVER_PORT", std::to_string(port)}, {"TARNWICK_LOG", "warn"}});

    const std::array<std::string, 3> actions = {"skip_alert", "mute_alerts", "increment_counter"};
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        (void)report("ready" + std::to_string(round));
        std::vector<std::string> sent;
        for (int i = 0; i < presses; ++i) sent.push_back(actions[(i + round) % actions.size()]);
        auto statuses = send_burst(port, press_bodies(sent));
        EXPECT_EQ(std::ranges::count(statuses, 200), presses);
        const auto seen = report("events" + std::to_string(round));
        std::vector<std::string> received;
        for (const auto& action : seen.at("actions").as_array()) received.emplace_back(action.as_string());
        EXPECT_TRUE(received == sent) << "the page saw " << received.size() << " of " << sent.size()
                                      << " key presses, or another order";
    }
    const std::string log = program_output("program.err");
    EXPECT_EQ(log.find("Failed to emit"), std::string::npos) << log;
    EXPECT_EQ(log.find(no_module), std::string::npos) << log;
}

// Nothing meant for one document reaches the next. The program's page
// listens to key presses and sign-ins, and under a flood of both leaves for
// a page whose first script replaces the built-ins a bridge could look
// things up through and watches for anything of a press or a sign-in: one
// of another origin of the same site (another port: the same web process),
// one of another site, and one of the page's own origin that listens to
// nothing. None sees any, trial after trial.
enum class NextPage { same_site, other_site, same_origin };

class LeavingUnderFlood : public ProgramTest, public ::testing::WithParamInterface<NextPage> {};

TEST_P(LeavingUnderFlood, TheNextPageGetsNothingMeantForThePageBefore) {
    constexpr int trials = 50;
    // The trap's own server: the second one serves the same pages on
    // another port of the program's host.
    std::optional<PageServer> other_port;
    const PageServer* trap_server = &*m_server;
    std::string trap_origin = m_server->origin(local_host);
    if (GetParam() == NextPage::same_site) {
        std::filesystem::create_directories(m_dir.path() / "same-site");
        auto started = PageServer::start(std::string(TARNWICK_SOURCE_DIR) + "/tests/e2e/pages",
                                         m_dir.path() / "same-site", {local_host});
        ASSERT_TRUE(started) << started.error().chain();
        other_port.emplace(std::move(*started));
        trap_server = &*other_port;
        trap_origin = other_port->origin(local_host);
    } else if (GetParam() == NextPage::other_site) {
        trap_origin = m_server->origin(foreign_host);
    }
    const int port = free_port();
    start_program(
        "leave.html?trial=1&trials=" + std::to_string(trials) + "&next=" + query_encoded(trap_origin + "/trap.html"),
        TARNWICK_PROGRAM, {{"SERVER_PORT", std::to_string(port)}, {"TARNWICK_LOG", "warn"}});

    // The flood runs until the last trial has reported.
    std::atomic<bool> flooding{true};
    std::atomic<int> answered{0};
    std::thread flood([&] {
        const std::string press = press_request(port, press_bodies({"skip_alert"})[0]);
        for (int burst = 0; flooding; ++burst) {
            std::string requests;
            for (int i = 0; i < 20; ++i) requests += press;
            for (int i = 0; i < 5; ++i)
                requests += login_request(port, "leak-check-" + std::to_string(burst) + "-" + std::to_string(i));
            answered += static_cast<int>(std::ranges::count(send_requests(port, requests, 25), 200));
        }
    });
    int clean = 0;
    for (int trial = 1; trial <= trials; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        auto trapped = trap_server->wait_report("trap" + std::to_string(trial), page_timeout);
        if (!trapped) {
            ADD_FAILURE() << "no report of trial " << trial
                          << (m_server->wait_report("leave-stuck" + std::to_string(trial), 1s)
                                  ? ": the page got no events"
                                  : "");
            break;
        }
        const auto seen = trapped->at("seen").to_number<int>();
        EXPECT_EQ(seen, 0) << json::serialize(trapped->at("samples"));
        if (seen == 0) ++clean;
    }
    flooding = false;
    flood.join();
    EXPECT_EQ(clean, trials);
    EXPECT_GT(answered, 0);
}

INSTANTIATE_TEST_SUITE_P(Delivery, LeavingUnderFlood,
                         ::testing::Values(NextPage::same_site, NextPage::other_site, NextPage::same_origin),
                         [](const auto& info) {
                             switch (info.param) {
                                 case NextPage::same_site: return std::string("ForAnotherOriginOfTheSameSite");
                                 case NextPage::other_site: return std::string("ForAPageOfAnotherSite");
                                 case NextPage::same_origin: break;
                             }
                             return std::string("ForAPageOfTheSameOriginThatDoesNotListen");
                         });

}  // namespace
}  // namespace tarnwick::e2e
