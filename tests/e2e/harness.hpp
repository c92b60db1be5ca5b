#pragma once

// What the end-to-end tests run around the real program: a temporary
// folder, child processes, an Xvfb display of its own, and the recording
// page server (page_server.py).

#include "core/error.hpp"
#include "core/json.hpp"
#include "support/temp_dir.hpp"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::e2e {

using namespace std::chrono_literals;

using test::TempDir;

struct SpawnOptions {
    std::vector<std::string> argv{};
    std::map<std::string, std::string> env{};  // added to (or replacing in) this process's environment
    std::filesystem::path stdout_file{};       // empty: /dev/null
    std::filesystem::path stderr_file{};
    int pass_fd = -1;             // given to the child as descriptor 3
    std::filesystem::path cwd{};  // the child's working folder; empty: this process's
};

// A child process in a process group of its own; the group is ended when
// the object goes (SIGTERM, then SIGKILL), so helpers it started go too.
class Process {
public:
    [[nodiscard]] static Result<Process> spawn(const SpawnOptions& options);
    Process() = default;
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    ~Process() { stop(); }

    [[nodiscard]] pid_t pid() const { return m_pid; }
    // The exit status once the process has ended within timeout (128+signal
    // for a signal), or nothing.
    [[nodiscard]] std::optional<int> wait_exit(std::chrono::milliseconds timeout);
    void stop();

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

// An X server on a free display number (chosen by Xvfb itself).
class Xvfb {
public:
    [[nodiscard]] static Result<Xvfb> start();
    [[nodiscard]] const std::string& display() const { return m_display; }

private:
    Process m_process;
    std::string m_display;
};

// A desktop of a test's own, as the program meets one: an Xvfb display, a
// session bus and a home folder, inside dir (the bus socket is
// dir/session-bus; the home folder dir/home, with its .config). Without a bus
// of its own the toolkit auto-launches one (and an accessibility bus) that
// would outlive the test. The same set-up as scripts/lib/desktop.sh.
class Desktop {
public:
    [[nodiscard]] static Result<Desktop> start(const std::filesystem::path& dir);
    [[nodiscard]] const std::string& display() const { return m_xvfb.display(); }
    [[nodiscard]] std::filesystem::path home() const { return m_dir / "home"; }
    // DISPLAY, the session bus and no accessibility bridge (it would wait
    // for an accessibility bus), added to extra where extra has none.
    [[nodiscard]] std::map<std::string, std::string> env(std::map<std::string, std::string> extra = {}) const;
    // HOME and the XDG folders inside the home folder.
    [[nodiscard]] std::map<std::string, std::string> home_env() const;

private:
    std::filesystem::path m_dir;
    Xvfb m_xvfb;
    Process m_bus;
};

// One request that the page server saw.
struct Request {
    std::string method;
    std::string host;
    std::string path;
    std::string user_agent;
    std::string body;
    std::int64_t time_ns = 0;
};

// How the page server answers (page_server.py says more).
struct PageServerOptions {
    int port = 0;                            // 0: a port of the system's choice on each host
    std::filesystem::path stall_until{};     // GETs wait until this file exists
    std::chrono::milliseconds slow_html{0};  // HTML pages answered this late
};

class PageServer {
public:
    // Serves root on each host; requests go to dir/requests.jsonl (a server
    // started again in the same folder adds to it).
    [[nodiscard]] static Result<PageServer> start(const std::filesystem::path& root, const std::filesystem::path& dir,
                                                  const std::vector<std::string>& hosts,
                                                  const PageServerOptions& options = {});
    [[nodiscard]] std::string origin(const std::string& host) const;
    [[nodiscard]] std::vector<Request> requests() const;
    // The first request that satisfies match, waiting up to timeout.
    [[nodiscard]] std::optional<Request> wait_for(const std::function<bool(const Request&)>& match,
                                                  std::chrono::milliseconds timeout) const;
    // The JSON body of the first POST to /report/<name>.
    [[nodiscard]] std::optional<json::object> wait_report(const std::string& name,
                                                          std::chrono::milliseconds timeout) const;

private:
    Process m_process;
    std::filesystem::path m_log;
    std::map<std::string, int> m_ports;
};

// Runs a short command to its end and returns what it wrote to the
// standard output, or nothing when it failed.
[[nodiscard]] std::optional<std::string> run_capture(const std::vector<std::string>& argv,
                                                     const std::map<std::string, std::string>& env,
                                                     std::chrono::milliseconds timeout = 10s);

// Calls probe until it returns a value or timeout passes.
template <class T>
[[nodiscard]] std::optional<T> poll_until(const std::function<std::optional<T>()>& probe,
                                          std::chrono::milliseconds timeout);

// A loopback port that was free a moment ago, for a program's endpoint.
[[nodiscard]] int free_port();

}  // namespace tarnwick::e2e

#include <thread>

template <class T>
std::optional<T> tarnwick::e2e::poll_until(const std::function<std::optional<T>()>& probe,
                                           std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (auto value = probe()) return value;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}
