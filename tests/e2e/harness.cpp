/*
 * Starts the helper programs the tests need as child processes, and reads back what they report
 * through files and a pipe. Xvfb, the session bus, the page server and short commands all go
 * through Process::spawn, and the object that holds the Process ends the child's whole group when
 * it goes. What tells that a helper is ready differs: Xvfb writes its display number to a pipe,
 * and the page server writes a file with its ports. The page server's log file is the only channel
 * for requests, so every query reads it again from disk.
 */
#include "harness.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

extern char** environ;

namespace tarnwick::e2e {
namespace {

// An inherited entry whose name is overridden is left out before the override is added, so no name
// appears twice: with A=1 inherited and A set to 2, the child gets only A=2. Entries without an
// equals sign pass through unchanged.
std::vector<std::string> merged_environment(const std::map<std::string, std::string>& overrides) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        auto eq = entry.find('=');
        if (eq != std::string::npos && overrides.contains(entry.substr(0, eq))) continue;
        env.push_back(std::move(entry));
    }
    for (const auto& [key, value] : overrides) env.push_back(key + "=" + value);
    return env;
}

// The pointers lead into the given strings, so that vector must stay alive and unchanged until the
// spawn call has returned. The null at the end is how exec finds the end of the list.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Follows the shell's convention: exit code 3 gives 3, and an end by SIGKILL (9) gives 137.
int decode_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

Result<Process> Process::spawn(const SpawnOptions& options) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string out = options.stdout_file.empty() ? "/dev/null" : options.stdout_file.string();
    std::string err = options.stderr_file.empty() ? "/dev/null" : options.stderr_file.string();
    // File actions run in the child in the order they are added. The output files are opened
    // before the change of folder, so relative output paths are resolved against this process's
    // folder and not against cwd.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // The copy made by dup2 does not carry the close-on-exec flag, so descriptor 3 stays open in
    // the new program even when pass_fd itself is closed there.
    if (options.pass_fd >= 0) posix_spawn_file_actions_adddup2(&actions, options.pass_fd, 3);
    if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Group 0 means a new group whose id is the child's own pid; stop() relies on this when it
    // signals the negative pid.
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none;
    sigemptyset(&none);
    // A blocked signal mask and ignored signals are inherited through exec. Clearing both here
    // lets SIGTERM from stop() reach the child, whatever this process has set for itself.
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attr, &defaults);

    auto args = options.argv;
    auto argv = c_strings(args);
    auto env = merged_environment(options.env);
    auto envp = c_strings(env);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawnp returns the error number itself, so the error is built from rc and not from
    // errno.
    if (rc != 0) return fail("cannot start " + options.argv[0], std::error_code(rc, std::generic_category()));
    Process process;
    process.m_pid = pid;
    return process;
}

// A moved-from optional would still hold a value, so both members are exchanged. The source is
// left with pid -1, and its destructor then signals nothing.
Process::Process(Process&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_status(std::exchange(other.m_status, std::nullopt)) {}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        // The child held so far is ended first, since its pid is about to be overwritten.
        stop();
        m_pid = std::exchange(other.m_pid, -1);
        m_status = std::exchange(other.m_status, std::nullopt);
    }
    return *this;
}

std::optional<int> Process::wait_exit(std::chrono::milliseconds timeout) {
    // A child can be reaped only once, so the status is kept and later calls return it, even after
    // stop() has cleared the pid.
    if (m_status) return m_status;
    if (m_pid <= 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_status = decode_status(status);
            return m_status;
        }
        // The deadline is checked after waitpid, so a timeout of 0ms still makes one check.
        // Running out of time leaves the child running, and the call can be repeated.
        if (done < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
}

void Process::stop() {
    if (m_pid <= 0) return;
    // The whole group: the program's web and network processes too.
    ::kill(-m_pid, SIGTERM);
    // A child that ignores SIGTERM costs up to 3 s here, and up to 3 s more after SIGKILL. If
    // wait_exit has already reaped the leader, this returns at once and the rest of the group is
    // still killed.
    if (!wait_exit(3s)) {
        ::kill(-m_pid, SIGKILL);
        (void)wait_exit(3s);
    } else {
        ::kill(-m_pid, SIGKILL);  // helpers that outlived the leader
    }
    m_pid = -1;
}

Result<Xvfb> Xvfb::start() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return fail("cannot make a pipe", std::error_code(errno, std::generic_category()));
    auto process = Process::spawn({
        .argv = {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"},
        .pass_fd = fds[1],
    });
    // Only the child may hold the write end now. If Xvfb ends early, read then returns 0 and the
    // loop stops instead of running to its deadline.
    close(fds[1]);
    if (!process) {
        close(fds[0]);
        return std::unexpected(process.error());
    }
    // Xvfb writes the display number it took once it accepts clients.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        // Waiting in slices of 200 ms lets the loop look at its deadline again while nothing
        // arrives.
        if (poll(&p, 1, 200) <= 0) continue;
        char buffer[32];
        ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got <= 0) break;
        number.append(buffer, static_cast<std::size_t>(got));
        // The number may arrive in pieces, so only the newline completes it: "9" and then "9\n"
        // give display ":99".
        if (number.find('\n') != std::string::npos) break;
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
    if (number.empty()) return fail("Xvfb did not report a display number");
    Xvfb xvfb;
    xvfb.m_process = std::move(*process);
    xvfb.m_display = ":" + number;
    return xvfb;
}

Result<Desktop> Desktop::start(const std::filesystem::path& dir) {
    auto xvfb = Xvfb::start();
    if (!xvfb) return std::unexpected(xvfb.error());
    Desktop desktop;
    desktop.m_dir = dir;
    desktop.m_xvfb = std::move(*xvfb);
    // With --nofork the daemon stays the process that was spawned, so m_bus can end it.
    auto bus = Process::spawn(
        {.argv = {"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + (dir / "session-bus").string()}});
    if (!bus) return std::unexpected(bus.error());
    desktop.m_bus = std::move(*bus);
    std::error_code ec;
    std::filesystem::create_directories(desktop.home() / ".config", ec);
    if (ec) return fail("cannot make the home folder", ec);
    return desktop;
}

std::map<std::string, std::string> Desktop::env(std::map<std::string, std::string> extra) const {
    extra.try_emplace("DISPLAY", display());
    extra.try_emplace("NO_AT_BRIDGE", "1");
    extra.try_emplace("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (m_dir / "session-bus").string());
    return extra;
}

// The XDG variables are set as well as HOME because inherited values would otherwise take
// precedence over it. The runtime folder is the test's folder itself, not one below home.
std::map<std::string, std::string> Desktop::home_env() const {
    const std::filesystem::path home = this->home();
    return {
        {"HOME", home.string()},
        {"XDG_CONFIG_HOME", (home / ".config").string()},
        {"XDG_DATA_HOME", (home / ".local" / "share").string()},
        {"XDG_STATE_HOME", (home / ".local" / "state").string()},
        {"XDG_CACHE_HOME", (home / ".cache").string()},
        {"XDG_RUNTIME_DIR", m_dir.string()},
    };
}

Result<PageServer> PageServer::start(const std::filesystem::path& root, const std::filesystem::path& dir,
                                     const std::vector<std::string>& hosts, const PageServerOptions& options) {
    PageServer server;
    server.m_log = dir / "requests.jsonl";
    auto ports_file = dir / "ports.json";
    // A file left in place would be read below as the new server's ports.
    std::filesystem::remove(ports_file);  // an earlier server's
    std::vector<std::string> argv{"python3", std::string(TARNWICK_SOURCE_DIR) + "/tests/e2e/page_server.py",
                                  "--root",  root.string(),
                                  "--log",   server.m_log.string(),
                                  "--ports", ports_file.string(),
                                  "--port",  std::to_string(options.port)};
    if (!options.stall_until.empty()) {
        argv.push_back("--stall-until");
        argv.push_back(options.stall_until.string());
    }
    if (options.slow_html.count() > 0) {
        argv.push_back("--slow-ms");
        argv.push_back(std::to_string(options.slow_html.count()));
    }
    for (const auto& host : hosts) {
        argv.push_back("--host");
        argv.push_back(host);
    }
    auto process = Process::spawn({.argv = argv, .stderr_file = dir / "page_server.err"});
    if (!process) return std::unexpected(process.error());
    server.m_process = std::move(*process);

    auto ports = poll_until<json::object>(
        [&]() -> std::optional<json::object> {
            std::ifstream in(ports_file);
            if (!in) return std::nullopt;
            std::stringstream text;
            text << in.rdbuf();
            boost::system::error_code ec;
            auto value = json::parse(text.str(), ec);
            // A missing file or one that is not yet a whole JSON object counts as not ready, and
            // is tried again until the time is up.
            if (ec || !value.is_object()) return std::nullopt;
            return value.get_object();
        },
        15s);
    if (!ports) return fail("the page server did not start");
    for (const auto& [host, port] : *ports) server.m_ports[std::string(host)] = static_cast<int>(port.as_int64());
    return server;
}

// A host the server was not started with gives port 0 in the address, not an error.
std::string PageServer::origin(const std::string& host) const {
    auto it = m_ports.find(host);
    return "http://" + host + ":" + std::to_string(it == m_ports.end() ? 0 : it->second);
}

// The result is in log order and includes requests from earlier servers that used the same folder.
// A field that is missing or not a string becomes an empty string.
std::vector<Request> PageServer::requests() const {
    std::vector<Request> out;
    std::ifstream in(m_log);
    std::string line;
    while (std::getline(in, line)) {
        boost::system::error_code ec;
        auto value = json::parse(line, ec);
        if (ec || !value.is_object()) continue;  // a line still being written
        const auto& o = value.get_object();
        auto text = [&](const char* key) {
            auto* v = o.if_contains(key);
            return v && v->is_string() ? std::string(v->get_string()) : std::string();
        };
        Request r{text("method"), text("host"), text("path"), text("user_agent"), text("body"), 0};
        if (auto* t = o.if_contains("time_ns"); t && t->is_int64()) r.time_ns = t->get_int64();
        out.push_back(std::move(r));
    }
    return out;
}

// Each poll goes through the log from its beginning, so a request that arrived before the call
// matches too, and match may see the same request many times.
std::optional<Request> PageServer::wait_for(const std::function<bool(const Request&)>& match,
                                            std::chrono::milliseconds timeout) const {
    return poll_until<Request>(
        [&]() -> std::optional<Request> {
            for (auto& r : requests())
                if (match(r)) return r;
            return std::nullopt;
        },
        timeout);
}

// The path must match exactly, without a query. Only the first such report is looked at: if its
// body is not a JSON object the result is nothing, just as after a timeout.
std::optional<json::object> PageServer::wait_report(const std::string& name, std::chrono::milliseconds timeout) const {
    auto request =
        wait_for([&](const Request& r) { return r.method == "POST" && r.path == "/report/" + name; }, timeout);
    if (!request) return std::nullopt;
    boost::system::error_code ec;
    auto value = json::parse(request->body, ec);
    if (ec || !value.is_object()) return std::nullopt;
    return value.get_object();
}

std::optional<std::string> run_capture(const std::vector<std::string>& argv,
                                       const std::map<std::string, std::string>& env,
                                       std::chrono::milliseconds timeout) {
    TempDir dir;
    auto out = dir.path() / "out";
    auto process = Process::spawn({.argv = argv, .env = env, .stdout_file = out});
    if (!process) return std::nullopt;
    auto status = process->wait_exit(timeout);
    // A command still running at the timeout is ended when process goes out of scope. Output from
    // a command that failed is dropped, so a caller can poll with one that fails until it has an
    // answer.
    if (!status || *status != 0) return std::nullopt;
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The port in addr stays zero, which makes the system choose one; getsockname then tells which.
int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // Saved first because close may change errno.
        const int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), "cannot bind a loopback socket");
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace tarnwick::e2e
