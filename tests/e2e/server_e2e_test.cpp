// The local endpoint inside the real program: what it relays reaches the
// page, a taken port leaves the window working, a bad port stops the start.

#include "program_fixture.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tarnwick::e2e {
namespace {

// A listening loopback socket on a port the system picked.
class Listener {
public:
    Listener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed sin_port asks the kernel for any free port, so runs side by side do not
        // collide on a fixed number.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            // errno is saved first because closing the socket may overwrite it. The cleanup is
            // done by hand here since a constructor that throws never gets its destructor run.
            const int error = errno;
            close();
            throw std::system_error(error, std::generic_category(), "cannot bind a loopback socket");
        }
        ::listen(m_fd, 1);
        // The chosen port is known only after bind; getsockname writes it back into addr in
        // network byte order.
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
    }
    ~Listener() { close(); }
    // Setting m_fd to -1 makes a second call do nothing, so a test may close early and the
    // destructor will not close a descriptor number that has since been reused. port() keeps its
    // value after closing.
    void close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    [[nodiscard]] int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// Returns what curl printed. An empty optional never equals a string, so a failed run also fails
// the callers' comparisons. With "-o /dev/null -w %{http_code}" the output is the status code
// alone.
std::optional<std::string> curl(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"curl", "-s", "--max-time", "10"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_capture(argv, {});
}

using ServerInProgram = ProgramTest;

TEST_F(ServerInProgram, RelaysSignInConnectAndKeyActionsToThePage) {
    Listener probe;
    const int port = probe.port();
    probe.close();  // free again for the program
    start_program("relay.html", TARNWICK_PROGRAM, {{"SERVER_PORT", std::to_string(port)}});
    // The requests below wait for this report, so the page is up before the first event is
    // relayed.
    auto ready = report("ready");
    ASSERT_EQ(text_of(ready, "greet"), "Hello, relay! You've been greeted from the native side.");

    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    // Both spellings of a space must be decoded: "a%20b+c" reaches the page as "a b c".
    EXPECT_EQ(curl({"-o", "/dev/null", "-w", "%{http_code}", base + "/login?token=a%20b+c"}), "200");
    EXPECT_EQ(curl({"-H", "Content-Type: application/json", "--data", R"({"port":"28196","plugin_id":"abc"})",
                    base + "/streamdeck/connect"}),
              R"({"status":"Connected"})");
    // No Content-Type is given, so curl labels the body as a form, and the endpoint must still
    // read it as JSON. Only the action goes on to the page, cut from
    // "com.quenfall.tarnwick.toggle_alerts" to "toggle_alerts"; context, device and payload are
    // dropped.
    EXPECT_EQ(curl({"--data",
                    R"({"action":"com.quenfall.tarnwick.toggle_alerts","context":"c","device":"d","event":"keyDown",)"
                    R"("payload":{"coordinates":{"column":0,"row":1},"isInMultiAction":false,"settings":{}}})",
                    base + "/streamdeck/events"}),
              R"({"status":"OK"})");

    // The comparison is on serialized text, so the order of the events and of the members inside
    // them counts too.
    auto seen = report("events");
    EXPECT_EQ(json::serialize(seen["events"]),
              R"([{"event":"auth:login","windowLabel":"main","payload":"a b c"},)"
              R"({"event":"streamdeck:connect","windowLabel":"main","payload":{"port":"28196","plugin_id":"abc"}},)"
              R"({"event":"streamdeck:event","windowLabel":"main","payload":{"action":"toggle_alerts"}}])");
}

// A page in the user's browser that prefetches the sign-in address through
// speculation rules: Chromium sends the Fetch Metadata of an address typed
// by the user, and used to sign the user in with the page's token.
TEST_F(ServerInProgram, ABrowsersPrefetchSignsNobodyIn) {
    const std::string chromium = "/usr/bin/chromium";
    if (!std::filesystem::exists(chromium)) GTEST_SKIP() << "chromium is not installed";
    Listener probe;
    const int port = probe.port();
    probe.close();
    start_program("relay.html", TARNWICK_PROGRAM, {{"SERVER_PORT", std::to_string(port)}});
    ASSERT_FALSE(report("ready").empty());

    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    // The page gets the sign-in address through its target query. The profile lies in the test's
    // own folder, apart from any profile of the user.
    auto browser = Process::spawn(
        {.argv = {chromium, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update",
                  "--user-data-dir=" + (m_dir.path() / "chromium").string(), "--virtual-time-budget=10000",
                  "--dump-dom",
                  m_server->origin(foreign_host) + "/prefetch.html?target=" + base + "/login?token=ATTACKER"},
         .stdout_file = m_dir.path() / "chromium.out",
         .stderr_file = m_dir.path() / "chromium.err"});
    ASSERT_TRUE(browser) << browser.error().chain();
    // The expected text ends inside the quoted Sec-Purpose value, so a longer value that begins
    // with "prefetch" matches as well. Waiting for the refusal here makes sure the prefetch was
    // handled before the user's own sign-in is sent.
    EXPECT_TRUE(
        wait_for_output("Refused a sign-in that was a prefetch (Sec-Fetch-Site: \"none\", Sec-Fetch-Mode: "
                        "\"navigate\", Sec-Fetch-Dest: \"document\", Sec-Purpose: \"prefetch",
                        60s))
        << program_output("program.err");
    (void)browser->wait_exit(30s);

    // The first sign-in the page hears of is the user's own.
    EXPECT_EQ(curl({"-o", "/dev/null", "-w", "%{http_code}", base + "/login?token=mine"}), "200");
    // With the sign-in, the two connects make three requests, as many as the relay test sends
    // before it reads the events.
    EXPECT_EQ(curl({"-H", "Content-Type: application/json", "--data", "{}", base + "/streamdeck/connect"}),
              R"({"status":"Connected"})");
    EXPECT_EQ(curl({"-H", "Content-Type: application/json", "--data", "{}", base + "/streamdeck/connect"}),
              R"({"status":"Connected"})");
    auto seen = report("events");
    ASSERT_TRUE(seen.contains("events"));
    // Only the first event matters: a prefetch that got through would have put its own token here
    // instead of "mine".
    EXPECT_EQ(json::serialize(seen["events"].as_array().at(0)),
              R"({"event":"auth:login","windowLabel":"main","payload":"mine"})");
}

TEST_F(ServerInProgram, ATakenPortEndsOnlyTheServerThread) {
    // This listener lives until the test ends, so the port stays occupied for the whole run of the
    // program.
    Listener taken;
    start_program("relay.html", TARNWICK_PROGRAM, {{"SERVER_PORT", std::to_string(taken.port())}});
    // The page still calls into the program after the server gave up.
    auto ready = report("ready");
    EXPECT_EQ(text_of(ready, "greet"), "Hello, relay! You've been greeted from the native side.");
    auto said = poll_until<std::string>(
        [&]() -> std::optional<std::string> {
            auto err = program_output("program.err");
            return err.find("Failed to initialize server: ") != std::string::npos ? std::optional(err) : std::nullopt;
        },
        30s);
    ASSERT_TRUE(said) << program_output("program.err");
    // An empty result is the wanted one: the wait ran out with the program still running.
    EXPECT_FALSE(m_program.wait_exit(1s).has_value()) << "the program ended with the server thread";
}

TEST(ProgramStart, BadServerPortStopsBeforeAnyWindow) {
    struct Case {
        const char* port;
        const char* text;
    };
    // An empty value counts as set and is an error, not a default. Spaces are not trimmed, a sign
    // is no digit, and 65536 is one past the largest 16-bit port, 65535.
    const Case cases[] = {
        {"", "Failed to load settings: Failed to parse server port: cannot parse integer from empty string\n"},
        {" 8080", "Failed to load settings: Failed to parse server port: invalid digit found in string\n"},
        {"-1", "Failed to load settings: Failed to parse server port: invalid digit found in string\n"},
        {"65536", "Failed to load settings: Failed to parse server port: number too large to fit in target type\n"},
    };
    TempDir dir;
    int run = 0;
    for (const auto& c : cases) {
        // Each case writes its own file, err1 to err4, so the text compared below comes from one
        // run only.
        const auto err = dir.path() / ("err" + std::to_string(++run));
        // No display is given: the program must stop before it needs one.
        auto process = Process::spawn({.argv = {TARNWICK_PROGRAM},
                                       .env = {{"SERVER_PORT", c.port}, {"DISPLAY", ""}, {"HOME", dir.path().string()}},
                                       .stdout_file = dir.path() / "out",
                                       .stderr_file = err});
        ASSERT_TRUE(process);
        auto status = process->wait_exit(30s);
        ASSERT_TRUE(status) << c.port;
        EXPECT_NE(*status, 0) << c.port;
        std::ifstream in(err);
        std::stringstream text;
        text << in.rdbuf();
        // The whole of stderr must match, so one extra line from a later stage of the start would
        // fail the case.
        EXPECT_EQ(text.str(), c.text) << "SERVER_PORT=`" << c.port << "`";
    }
}

}  // namespace
}  // namespace tarnwick::e2e
