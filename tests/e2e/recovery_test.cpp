// The window never stays dead: the real program under Xvfb with its web
// process killed (SIGKILL, SIGSEGV, SIGABRT) comes back with its page, and
// after three ends within a minute shows the notice until its Reload button
// is pressed; a page server that is down at start or stalls is waited for,
// and the page loads by itself once it answers.

#include "program_fixture.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace tarnwick::e2e {
namespace {

namespace fs = std::filesystem;

constexpr auto reload_timeout = 30s;

// The program's web process: a process named WebKitWebProcess below pid.
std::optional<pid_t> web_process_of(pid_t program) {
    auto parent_of = [](pid_t pid) -> std::optional<std::pair<pid_t, std::string>> {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos) return std::nullopt;
        std::istringstream rest(text.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        return std::pair{ppid, text.substr(open + 1, close - open - 1)};
    };
    DIR* proc = ::opendir("/proc");
    if (!proc) return std::nullopt;
    std::optional<pid_t> found;
    while (dirent* entry = ::readdir(proc)) {
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        auto self = parent_of(pid);
        if (!self || !self->second.starts_with("WebKitWebProces")) continue;
        for (pid_t up = self->first; up > 1;) {
            if (up == program) {
                found = pid;
                break;
            }
            auto next = parent_of(up);
            if (!next) break;
            up = next->first;
        }
        if (found) break;
    }
    ::closedir(proc);
    return found;
}

class RecoveryProgram : public ProgramTest {
protected:
    [[nodiscard]] std::size_t loads() const {
        std::size_t count = 0;
        for (const auto& r : server().requests())
            if (r.method == "POST" && r.path == "/report/loaded") ++count;
        return count;
    }
    [[nodiscard]] bool wait_for_loads(std::size_t count, std::chrono::milliseconds timeout) const {
        return poll_until<bool>(
                   [&]() -> std::optional<bool> { return loads() >= count ? std::optional(true) : std::nullopt; },
                   timeout)
            .has_value();
    }
    [[nodiscard]] const PageServer& server() const { return m_own_server ? *m_own_server : *m_server; }

    // Kills the window's web process with sig, once the page has loaded
    // `loaded` times.
    void kill_web_process(int sig, std::size_t loaded) {
        ASSERT_TRUE(wait_for_loads(loaded, page_timeout)) << program_output("program.err");
        const auto web = poll_until<pid_t>([&] { return web_process_of(m_program.pid()); }, 10s);
        ASSERT_TRUE(web) << "no web process";
        // The engine's own SIGSEGV handler lets a first SIGSEGV from outside
        // pass (it is no fault of its code) and puts the default action
        // back: the next one ends the process, as a real fault would.
        const bool gone = poll_until<bool>(
                              [&]() -> std::optional<bool> {
                                  if (::kill(*web, sig) != 0) return true;
                                  return std::nullopt;
                              },
                              10s)
                              .has_value();
        ASSERT_TRUE(gone) << "the web process outlived signal " << sig;
    }

    // A page server of the test's own, in a folder of its own, on port.
    void serve_on(int port, PageServerOptions options = {}) {
        options.port = port;
        fs::create_directories(m_dir.path() / "own");
        m_own_server.reset();
        auto started = PageServer::start(std::string(TARNWICK_SOURCE_DIR) + "/tests/e2e/pages", m_dir.path() / "own",
                                         {local_host}, options);
        ASSERT_TRUE(started) << started.error().chain();
        m_own_server.emplace(std::move(*started));
    }

    std::optional<PageServer> m_own_server;
};

class WebProcessKilled : public RecoveryProgram, public ::testing::WithParamInterface<int> {};

TEST_P(WebProcessKilled, ThePageComesBackAndEventsReachIt) {
    const int port = free_port();
    start_program("recovery.html", TARNWICK_PROGRAM, {{"SERVER_PORT", std::to_string(port)}});
    kill_web_process(GetParam(), 1);
    ASSERT_TRUE(wait_for_loads(2, reload_timeout)) << program_output("program.err");
    EXPECT_TRUE(wait_for_output("The page's process ended (the web process crashed); loading "))
        << program_output("program.err");
    EXPECT_FALSE(m_program.wait_exit(0ms).has_value());

    // The reloaded page gets what the endpoint relays.
    ASSERT_TRUE(run_capture(
        {"curl", "-s", "-o", "/dev/null", "http://127.0.0.1:" + std::to_string(port) + "/login?token=back"}, {}));
    const auto event = m_server->wait_report("event", 10s);
    ASSERT_TRUE(event) << program_output("program.err");
    EXPECT_EQ(text_of(*event, "event"), "auth:login");
    EXPECT_EQ(text_of(*event, "payload"), "back");
}

INSTANTIATE_TEST_SUITE_P(Signals, WebProcessKilled, ::testing::Values(SIGKILL, SIGSEGV, SIGABRT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST_F(RecoveryProgram, ThreeEndsInAMinuteShowTheNoticeAndItsReloadButtonBringsThePageBack) {
    start_program("recovery.html");
    kill_web_process(SIGKILL, 1);
    kill_web_process(SIGKILL, 2);
    kill_web_process(SIGKILL, 3);
    ASSERT_TRUE(wait_for_output("3 times within a minute: the page is not loaded again until the user reloads it"))
        << program_output("program.err");
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(loads(), 3u) << "the page was loaded again by itself";

    // The notice's Reload button has the keyboard focus.
    const auto id = main_window_id();
    ASSERT_TRUE(id);
    ASSERT_TRUE(run_capture({"xdotool", "windowfocus", "--sync", *id, "key", "Return"}, env()));
    EXPECT_TRUE(wait_for_loads(4, reload_timeout)) << program_output("program.err");
}

// The endpoint answers long before a page listens: what it relays in the
// first seconds waits for the page and reaches it in order.
TEST_F(RecoveryProgram, SignInsAndKeyPressesSentDuringASlowFirstLoadReachThePage) {
    const int page_port = free_port();
    const int port = free_port();
    serve_on(page_port, {.slow_html = 4s});
    start_program("recovery.html", TARNWICK_PROGRAM,
                  {{"TARNWICK_DEV_URL", "http://127.0.0.1:" + std::to_string(page_port) + "/recovery.html"},
                   {"SERVER_PORT", std::to_string(port)}});
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(poll_until<bool>(
        [&]() -> std::optional<bool> {
            if (run_capture({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", base + "/nothing"}, {}) == "404")
                return true;
            return std::nullopt;
        },
        30s))
        << program_output("program.err");
    const std::string press = R"({"action":"com.quenfall.tarnwick.toggle_alerts","context":"c","device":"d",)"
                              R"("event":"keyDown","payload":{"coordinates":{"column":0,"row":1},)"
                              R"("isInMultiAction":false,"settings":{}}})";
    constexpr int rounds = 5;
    for (int i = 0; i < rounds; ++i) {
        EXPECT_EQ(run_capture({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}",
                               base + "/login?token=t" + std::to_string(i)},
                              {}),
                  "200");
        EXPECT_EQ(run_capture({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-H",
                               "Content-Type: application/json", "--data", press, base + "/streamdeck/events"},
                              {}),
                  "200");
    }
    EXPECT_EQ(loads(), 0u) << "the page loaded before the presses were all sent";
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);

    ASSERT_TRUE(wait_for_loads(1, page_timeout)) << program_output("program.err");
    std::vector<std::string> seen;
    (void)poll_until<bool>(
        [&]() -> std::optional<bool> {
            std::map<std::int64_t, std::string> by_order;  // in the order the page got them
            for (const auto& r : server().requests()) {
                if (r.path != "/report/event") continue;
                auto body = json::parse(r.body).as_object();
                by_order[body["seq"].to_number<std::int64_t>()] =
                    text_of(body, "event") + " " +
                    (body["payload"].is_string() ? std::string(body["payload"].as_string()) : "action");
            }
            seen.clear();
            for (auto& [order, text] : by_order) seen.push_back(std::move(text));
            return seen.size() >= std::size_t{2} * rounds ? std::optional(true) : std::nullopt;
        },
        10s);
    std::vector<std::string> sent;
    for (int i = 0; i < rounds; ++i) {
        sent.push_back("auth:login t" + std::to_string(i));
        sent.push_back("streamdeck:event action");
    }
    // Each kind in the order sent; the page listens to one kind, then the
    // other, and gets each kind's events when it listens.
    auto only = [](const std::vector<std::string>& all, std::string_view kind) {
        std::vector<std::string> out;
        for (const auto& e : all)
            if (e.starts_with(kind)) out.push_back(e);
        return out;
    };
    EXPECT_EQ(only(seen, "auth:login"), only(sent, "auth:login")) << program_output("program.err");
    EXPECT_EQ(only(seen, "streamdeck:event"), only(sent, "streamdeck:event"));
    EXPECT_EQ(seen.size(), sent.size());
}

TEST_F(RecoveryProgram, AServerDownAtStartIsWaitedForAndThePageLoadsWhenItIsUp) {
    const int port = free_port();
    start_program("recovery.html", TARNWICK_PROGRAM,
                  {{"TARNWICK_DEV_URL", "http://127.0.0.1:" + std::to_string(port) + "/recovery.html"}});
    ASSERT_TRUE(wait_for_output("The page did not load: http://127.0.0.1:" + std::to_string(port), page_timeout))
        << program_output("program.err");
    serve_on(port);
    // The next try comes at most 2 s after the first failures (1 s, then 2 s).
    EXPECT_TRUE(wait_for_loads(1, 20s)) << program_output("program.err");
}

TEST_F(RecoveryProgram, AStalledServerShowsTheErrorPageAndThePageLoadsOnceItAnswers) {
    const int port = free_port();
    const fs::path go = m_dir.path() / "answer-now";
    serve_on(port, {.stall_until = go});
    start_program("recovery.html", TARNWICK_PROGRAM,
                  {{"TARNWICK_DEV_URL", "http://127.0.0.1:" + std::to_string(port) + "/recovery.html"},
                   {"TARNWICK_PAGE_STALL_SECONDS", "2"}});
    ASSERT_TRUE(wait_for_output("No answer for 2 s; trying again in 1 s", page_timeout))
        << program_output("program.err");
    EXPECT_EQ(loads(), 0u);
    std::ofstream(go) << "";
    EXPECT_TRUE(wait_for_loads(1, 30s)) << program_output("program.err");
}

}  // namespace
}  // namespace tarnwick::e2e
