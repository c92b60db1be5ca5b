// A second start of the real program while it runs: the second copy hands
// its arguments and working folder to the first and ends at once, and the
// page of the first hears of it.

#include "program_fixture.hpp"

#include <algorithm>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarnwick::e2e {
namespace {

namespace fs = std::filesystem;

class SingleInstanceProgram : public ProgramTest {
protected:
    [[nodiscard]] int window_count() {
        auto found = run_capture({"xdotool", "search", "--name", "^Tarnwick - v2\\.2\\.0$"}, env());
        if (!found) return 0;  // xdotool fails when it finds none
        return static_cast<int>(std::count(found->begin(), found->end(), '\n'));
    }
};

TEST_F(SingleInstanceProgram, ASecondLaunchHandsOverAndEnds) {
    const std::string port = std::to_string(free_port());
    start_program("single_instance.html", TARNWICK_PROGRAM, {{"SERVER_PORT", port}});
    ASSERT_FALSE(report("ready").empty());
    ASSERT_TRUE(poll_until<bool>(
        [&]() -> std::optional<bool> { return window_count() == 1 ? std::optional<bool>(true) : std::nullopt; }, 30s));

    // The second copy: another working folder, the same port, and a home
    // whose plug-in folder is a file. Touching that would stop its start
    // with a failure; binding the port would log a failure.
    const fs::path elsewhere = m_dir.path() / "elsewhere";
    const fs::path other_home = m_dir.path() / "other-home";
    fs::create_directories(elsewhere);
    fs::create_directories(other_home / ".config" / "Elgato" / "StreamDeck" / "Plugins");
    std::ofstream(other_home / ".config" / "Elgato" / "StreamDeck" / "Plugins" / "com.quenfall.tarnwick.sdPlugin")
        << "not a folder";
    auto env = program_env(
        "single_instance.html",
        {{"SERVER_PORT", port}, {"HOME", other_home.string()}, {"XDG_CONFIG_HOME", (other_home / ".config").string()}});
    const auto started = std::chrono::steady_clock::now();
    // One argument is not UTF-8: the page still hears of the launch, with
    // U+FFFD in its place.
    auto second = Process::spawn({.argv = {TARNWICK_PROGRAM, "--flag", "a b", "caf\xff"},
                                  .env = env,
                                  .stdout_file = m_dir.path() / "second.out",
                                  .stderr_file = m_dir.path() / "second.err",
                                  .cwd = elsewhere});
    ASSERT_TRUE(second) << second.error().chain();
    const auto status = second->wait_exit(30s);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(status) << "the second copy kept running";
    EXPECT_EQ(*status, 0) << program_output("second.err");
    std::cout << "[          ] the second copy ended after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
    EXPECT_EQ(program_output("second.err").find("Failed"), std::string::npos) << program_output("second.err");

    auto launch = m_server->wait_report("launch-1", page_timeout);
    ASSERT_TRUE(launch) << program_output("program.err");
    const json::value payload = launch->at("payload");
    EXPECT_EQ(payload, json::parse(json::serialize(json::object{
                           {"args", json::array{TARNWICK_PROGRAM, "--flag", "a b", "caf\xef\xbf\xbd"}},
                           {"cwd", elsewhere.string()},
                       })));
    EXPECT_NE(program_output("program.out")
                  .find("Tarnwick, [\"" + std::string(TARNWICK_PROGRAM) + "\", \"--flag\", \"a b\", \"caf\xff\"], " +
                        elsewhere.string() + "\n"),
              std::string::npos)
        << program_output("program.out");
    EXPECT_EQ(window_count(), 1);
    // The first copy goes on as it was.
    EXPECT_FALSE(m_program.wait_exit(0ms).has_value());
}

TEST_F(SingleInstanceProgram, WithoutASessionBusEveryCopyRunsAndSaysSoOnce) {
    start_program("single_instance.html", TARNWICK_PROGRAM,
                  {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (m_dir.path() / "no-bus").string()}});
    ASSERT_FALSE(report("ready").empty());
    const std::string warning = "another copy of the program may run beside this one: no session bus";
    EXPECT_TRUE(wait_for_output(warning));
    const std::string err = program_output("program.err");
    const auto first = err.find(warning);
    EXPECT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find(warning, first + 1), std::string::npos) << err;
}

}  // namespace
}  // namespace tarnwick::e2e
