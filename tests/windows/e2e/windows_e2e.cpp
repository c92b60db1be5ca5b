// tarnwick.exe end to end on a Windows machine with the WebView2 runtime:
// the program is started on a local page that this program serves, and the
// page reports what it saw. The cases: the page loads; a page command and
// page events go both ways; an event reaches the page after its document
// has reloaded; the update question box appears. Without a runtime (wine,
// a machine without it) each case is skipped with the reason.
//
//   windows_e2e.exe [GoogleTest options]
//
// The program is TARNWICK_E2E_PROGRAM, else tarnwick.exe two folders up (as
// the build lays it out: tests\windows\windows_e2e.exe), else beside this
// program. It must be a development build (it takes TARNWICK_DEV_URL).

#include "host/win32/webview2/loader.hpp"

#include <windows.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// window_of() compares whole titles, so these must equal the program's titles exactly, including
// the version in the first and the trailing space in the second.
constexpr const wchar_t* main_title = L"Tarnwick - v2.2.0";
constexpr const wchar_t* update_title = L"A new version of Tarnwick is available! ";

// The page: reports through fetch to the server that served it.
constexpr const char* page_html = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>windows e2e</title></head><body>
<script>
function report(name, data) { return fetch("/report/" + name, { method: "POST", body: JSON.stringify(data) }); }
(async () => {
  const loads = Number(sessionStorage.getItem("loads") || "0") + 1;
  sessionStorage.setItem("loads", String(loads));
  try {
    await report("loaded", { loads, bridge: typeof window.tarnwick, userAgent: navigator.userAgent });
    await tarnwick.listen("auth:login", async (event) => {
      await report("login-" + loads, event.payload);
      if (loads === 1 && location.search.includes("reload")) location.reload();
    });
    const greeting = await tarnwick.invoke("greet", { name: "Windows" });
    const pings = [];
    await tarnwick.listen("e2e:ping", (event) => pings.push(event.payload));
    await tarnwick.emit("e2e:ping", { n: 1 });
    const started = Date.now();
    while (pings.length === 0 && Date.now() - started < 10000) await new Promise((r) => setTimeout(r, 20));
    await report("bridge-" + loads, { greeting, pings });
  } catch (e) {
    await report("failure", { error: String(e) });
  }
})();
</script></body></html>)HTML";

// The local page server: GET / (the page, also with a query), GET
// /latest.json (the release manifest the test sets, else 204), POST
// /report/<name> (kept for the test). One connection at a time is enough
// for one page.
class PageServer {
public:
    // Port 0 lets the system pick a free port, which port() then reads back. The thread starts in
    // the body and not in the initialiser list, because m_mutex, m_changed and m_reports are
    // declared after m_thread and would not exist yet.
    PageServer() : m_acceptor(m_io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
        m_thread = std::thread([this] { serve(); });
    }
    // The thread uses the other members, so it is joined before they go; a std::thread destroyed
    // while still joinable would end the process.
    ~PageServer() {
        m_stop = true;
        boost::system::error_code ec;
        m_acceptor.close(ec);
        m_thread.join();
    }
    [[nodiscard]] unsigned short port() const { return m_acceptor.local_endpoint().port(); }
    void set_manifest(std::string manifest) {
        std::lock_guard lock(m_mutex);
        m_manifest = std::move(manifest);
    }
    // The body of report name, once it came within timeout.
    std::optional<std::string> wait_report(const std::string& name, std::chrono::milliseconds timeout = 60s) {
        // The predicate is checked before waiting, so a report that came earlier is returned at
        // once. Reports are not used up: asking again for the same name gives the same body, which
        // is why the page puts its load count into names such as "login-2".
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, timeout, [&] { return m_reports.contains(name); })) return std::nullopt;
        return m_reports.at(name);
    }
    // Goes into failure messages, where it also shows the page's own "failure" report with the
    // script error.
    [[nodiscard]] std::string all_reports() {
        std::lock_guard lock(m_mutex);
        std::string out;
        for (const auto& [name, body] : m_reports) out += name + ": " + body + "\n";
        return out;
    }

private:
    // Runs on m_thread with blocking calls. Each accepted connection is served until it fails or
    // the client doesn't want it kept, and only then is the next one accepted.
    void serve() {
        while (!m_stop) {
            tcp::socket socket(m_io);
            boost::system::error_code ec;
            m_acceptor.accept(socket, ec);
            if (ec) return;
            // Lives as long as the connection and not the request: a read may already take in
            // bytes of the following request, which would be lost with a fresh buffer.
            beast::flat_buffer buffer;
            for (;;) {
                http::request<http::string_body> request;
                http::read(socket, buffer, request, ec);
                if (ec) break;
                http::response<http::string_body> response = answer(request);
                response.keep_alive(request.keep_alive());
                // Sets the content length from the finished body. Without it the client couldn't
                // tell where the response ends on a connection that stays open.
                response.prepare_payload();
                http::write(socket, response, ec);
                if (ec || !request.keep_alive()) break;
            }
        }
    }

    // Called on the server thread while the test thread reads reports or sets the manifest, so the
    // lock covers the whole choice of the answer.
    http::response<http::string_body> answer(const http::request<http::string_body>& request) {
        http::response<http::string_body> response(http::status::ok, request.version());
        const std::string target(request.target());
        std::lock_guard lock(m_mutex);
        // rfind from position 0 is a prefix test. The prefix has 8 characters, so
        // "/report/login-1" is kept under "login-1"; a later report of the same name replaces the
        // earlier one.
        if (target.rfind("/report/", 0) == 0) {
            m_reports[target.substr(8)] = request.body();
            m_changed.notify_all();
            response.result(http::status::no_content);
        } else if (target.rfind("/latest.json", 0) == 0) {
            if (m_manifest.empty()) {
                response.result(http::status::no_content);
            } else {
                response.set(http::field::content_type, "application/json");
                response.body() = m_manifest;
            }
        } else {
            // Whatever else is asked for gets the page, so "/?reload" needs no case of its own.
            response.set(http::field::content_type, "text/html; charset=utf-8");
            response.body() = page_html;
        }
        return response;
    }

    // Declared before the acceptor, which is built on it and has to be destroyed first.
    asio::io_context m_io;
    tcp::acceptor m_acceptor;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, std::string> m_reports;
    std::string m_manifest;
};

// The acceptor closes on return and leaves the port free for the program, which is told the number
// through SERVER_PORT.
unsigned short free_port() {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    return acceptor.local_endpoint().port();
}

// GET http://127.0.0.1:port<target>; the status, or 0 when it failed.
int http_get(unsigned short port, const std::string& target) {
    // Each failure on the way, such as a refused connection while the program is still starting,
    // becomes 0, which no HTTP status uses. sign_in() relies on this to try again.
    try {
        asio::io_context io;
        tcp::socket socket(io);
        socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        // 11 stands for HTTP/1.1 in Beast; that version requires the Host header set below.
        http::request<http::empty_body> request(http::verb::get, target, 11);
        request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
        http::write(socket, request);
        beast::flat_buffer buffer;
        http::response<http::string_body> response;
        http::read(socket, buffer, response);
        return static_cast<int>(response.result_int());
    } catch (const std::exception&) {
        return 0;
    }
}

fs::path own_folder() {
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return fs::path(std::wstring(path, length)).parent_path();
}

std::optional<fs::path> program_file() {
    // A path from the environment wins and is taken without looking whether it exists; an empty
    // variable counts as unset. The two built-in places are used only if the file is there.
    if (const wchar_t* set = ::_wgetenv(L"TARNWICK_E2E_PROGRAM"); set && *set) return fs::path(set);
    for (const fs::path& candidate : {own_folder() / ".." / ".." / "tarnwick.exe", own_folder() / "tarnwick.exe"})
        if (fs::exists(candidate)) return fs::weakly_canonical(candidate);
    return std::nullopt;
}

// Why the cases cannot run here, or nothing when they can.
std::optional<std::string> skip_reason() {
    // The program is looked for first, so a machine lacking both reports the missing program.
    if (!program_file()) return "no tarnwick.exe (set TARNWICK_E2E_PROGRAM)";
    auto runtime = tarnwick::host::win32::wv2::find_installed_runtime();
    if (!runtime)
        return "no usable WebView2 runtime is installed here (" + runtime.error().detail +
               "): only Windows with the runtime shows the page";
    return std::nullopt;
}

// The top-level window of process with this title.
HWND window_of(DWORD process, const std::wstring& title) {
    // EnumWindows takes a plain function pointer, so the lambda can't capture. What it needs, and
    // the window it finds, travel in this struct through LPARAM.
    struct Search {
        DWORD process;
        const std::wstring* title;
        HWND found = nullptr;
    } search{process, &title};
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            // GetWindowTextW cuts longer titles to 255 characters, so a longer one would never
            // match.
            wchar_t text[256] = L"";
            ::GetWindowTextW(window, text, 256);
            // The owner is compared as well as the title, since another running copy may show a
            // window with the same title.
            if (owner == s->process && *s->title == text) {
                s->found = window;
                // FALSE ends the enumeration at the first match. If no window matches, found stays
                // null.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// tarnwick.exe with the test's settings; closed (its window asked, then
// ended) when it goes.
class Program {
public:
    // Builds the child's environment as one block: this process's entries, then the settings, each
    // "NAME=value" with a closing zero.
    Program(const fs::path& program, const std::map<std::wstring, std::wstring>& settings) {
        std::wstring block;
        // The system's block ends with an empty entry, so the loop stops where an entry begins
        // with a zero character.
        for (const wchar_t* entry = ::GetEnvironmentStringsW(); *entry; entry += std::wcslen(entry) + 1)
            block += std::wstring(entry) + L'\0';
        for (const auto& [name, value] : settings) block += name + L"=" + value + L'\0';
        // This extra zero is the empty entry that ends the block; without it CreateProcessW would
        // read on past the settings.
        block += L'\0';
        std::wstring command = L"\"" + program.wstring() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        // CreateProcessW may write into the command line, hence the modifiable string.
        // CREATE_UNICODE_ENVIRONMENT is needed because the block is wide text. On failure
        // m_process stays null and started() says so.
        if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, block.data(),
                             program.parent_path().c_str(), &startup, &info)) {
            ::CloseHandle(info.hThread);
            m_process = info.hProcess;
            m_id = info.dwProcessId;
        }
    }
    ~Program() {
        if (!m_process) return;
        // Posted and not sent, so a program that no longer answers can't block the test here. It
        // then has 15 seconds to end by itself, and those are also waited out if no main window
        // was found.
        if (HWND window = window_of(m_id, main_title)) ::PostMessageW(window, WM_CLOSE, 0, 0);
        if (::WaitForSingleObject(m_process, 15'000) != WAIT_OBJECT_0) ::TerminateProcess(m_process, 1);
        ::CloseHandle(m_process);
    }
    // The object owns the process handle; a copy would close it a second time.
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    [[nodiscard]] bool started() const { return m_process != nullptr; }
    [[nodiscard]] DWORD id() const { return m_id; }
    // A wait of zero milliseconds only polls: WAIT_TIMEOUT means that the process has not ended.
    [[nodiscard]] bool running() const { return m_process && ::WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT; }

private:
    HANDLE m_process = nullptr;
    DWORD m_id = 0;
};

class WindowsProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP in SetUp() keeps the test body from running, so the bodies can rely on a
        // program and a runtime being there.
        if (auto reason = skip_reason()) GTEST_SKIP() << *reason;
    }

    // The query follows the slash, so "?reload" leads to /?reload, which the page's script looks
    // for. Page and update manifest come from the same server; until set_manifest() is called the
    // latter answers 204.
    std::unique_ptr<Program> start(const std::string& query = {}) {
        m_server_port = free_port();
        const std::wstring page =
            L"http://127.0.0.1:" + std::to_wstring(m_pages.port()) + L"/" + std::wstring(query.begin(), query.end());
        const std::wstring updates = L"http://127.0.0.1:" + std::to_wstring(m_pages.port()) + L"/latest.json";
        auto program = std::make_unique<Program>(
            *program_file(), std::map<std::wstring, std::wstring>{{L"SERVER_PORT", std::to_wstring(m_server_port)},
                                                                  {L"TARNWICK_DEV_URL", page},
                                                                  {L"TARNWICK_UPDATE_ENDPOINT", updates}});
        // EXPECT and not ASSERT, because this function returns a value.
        EXPECT_TRUE(program->started());
        return program;
    }

    // The sign-in the local server relays to the page as "auth:login".
    bool sign_in(const std::string& token) {
        // Tries until the local server answers 200, since it may not be listening yet. The page
        // must already listen for "auth:login" by then, so the tests first wait for its bridge
        // report, which it sends after registering that listener.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (http_get(m_server_port, "/login?token=" + token) == 200) return true;
            std::this_thread::sleep_for(200ms);
        }
        return false;
    }

    // As a fixture member it outlives the Program objects local to the tests, so the page's
    // requests are answered until the program has ended.
    PageServer m_pages;
    unsigned short m_server_port = 0;
};

TEST_F(WindowsProgram, ThePageLoadsAndCommandsAndEventsGoBothWays) {
    auto program = start();
    auto loaded = m_pages.wait_report("loaded");
    ASSERT_TRUE(loaded) << "the page did not load: " << m_pages.all_reports();
    // These searches depend on JSON.stringify writing no spaces between names and values.
    EXPECT_NE(loaded->find(R"("bridge":"object")"), std::string::npos) << *loaded;
    EXPECT_NE(loaded->find(R"("userAgent":"Tarnwick")"), std::string::npos) << *loaded;
    auto bridge = m_pages.wait_report("bridge-1");
    ASSERT_TRUE(bridge) << m_pages.all_reports();
    EXPECT_NE(bridge->find("Hello, Windows!"), std::string::npos) << "the command's reply: " << *bridge;
    // The closing bracket matters: the ping has to have arrived exactly once when the page
    // reports.
    EXPECT_NE(bridge->find(R"("pings":[{"n":1}])"), std::string::npos) << "the page's event came back: " << *bridge;
    ASSERT_TRUE(sign_in("abc"));
    auto login = m_pages.wait_report("login-1");
    ASSERT_TRUE(login) << m_pages.all_reports();
    // The body is the payload as JSON, so the quotes belong to it: the token abc arrives as five
    // characters.
    EXPECT_EQ(*login, R"("abc")");
}

TEST_F(WindowsProgram, AnEventReachesThePageAfterItsDocumentReloads) {
    auto program = start("?reload");
    ASSERT_TRUE(m_pages.wait_report("bridge-1")) << m_pages.all_reports();
    // The page awaits its "login-1" report before it reloads, so the report isn't lost with the
    // old document. Its load count is kept in sessionStorage, which survives the reload, and the
    // new document reports as number 2.
    ASSERT_TRUE(sign_in("first"));
    ASSERT_TRUE(m_pages.wait_report("login-1")) << m_pages.all_reports();
    // The page reloads on the first sign-in; the new document listens again.
    ASSERT_TRUE(m_pages.wait_report("bridge-2")) << "the page did not come back: " << m_pages.all_reports();
    // Sent only after "bridge-2", when the new document has its listener; an earlier event could
    // fall between the two documents.
    ASSERT_TRUE(sign_in("second"));
    auto login = m_pages.wait_report("login-2");
    ASSERT_TRUE(login) << m_pages.all_reports();
    EXPECT_EQ(*login, R"("second")");
}

TEST_F(WindowsProgram, TheUpdateQuestionBoxAppears) {
    // Set before the program starts, so that its first question already finds the manifest. 9.9.9
    // is above the 2.2.0 of the main title, which makes it an update; the address in it is not
    // meant to be fetched, as the question is answered with No.
    m_pages.set_manifest(R"({"version":"9.9.9","notes":"From the Windows test","platforms":{"windows-x86_64":)"
                         R"({"url":"http://127.0.0.1:9/never.zip","signature":"unused"}}})");
    auto program = start();
    HWND box = nullptr;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!box && std::chrono::steady_clock::now() < deadline) {
        box = window_of(program->id(), update_title);
        if (!box) std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(box) << "no question box titled \"A new version of Tarnwick is available! \"";
    // No: the program goes on without updating.
    ::PostMessageW(box, WM_COMMAND, IDNO, 0);
    // Gives the program time to close the box, and to end if it wrongly took the answer as a
    // reason to, before both are checked.
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(program->running());
    EXPECT_FALSE(window_of(program->id(), update_title));
}

}  // namespace
