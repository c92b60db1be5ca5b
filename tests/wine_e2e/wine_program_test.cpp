// The Windows program end to end under wine: its window, menu and exit
// status; the local server, the plug-in installation and the notice that
// says what to install when there is no WebView2 runtime (always the case
// in wine); the single-instance hand-over; the window state across a move
// and a restart; and, through the fake runtime, the page bridge and the
// start-at-login registry values set by a page command.

#include "wine_fixture.hpp"

#include "core/json.hpp"
#include "shared/batch_script.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

namespace tarnwick::e2e {
namespace {

namespace fs = std::filesystem;

const std::string run_key = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string approved_key = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
const std::string client_state_key =
    "HKCU\\Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

std::optional<std::string> curl(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"curl", "-s", "--max-time", "10"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_capture(argv, {});
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

using WindowsProgram = WineProgramTest;

TEST_F(WindowsProgram, WithoutTheRuntimeTheWindowSaysWhatToInstallAndTheRestWorks) {
    // The Stream Deck software's plug-in folder exists: the plug-in goes in.
    const fs::path plugins = world().roaming() / "Elgato" / "StreamDeck" / "Plugins";
    fs::create_directories(plugins);
    start_program();
    ASSERT_TRUE(main_window()) << program_output("program.err");

    // The notice in the window, and the same words in the log.
    auto texts = probe({"texts"});
    ASSERT_TRUE(texts);
    EXPECT_TRUE(contains(*texts, "Tarnwick needs the Microsoft Edge WebView2 Runtime")) << *texts;
    EXPECT_TRUE(contains(*texts, "Edit: https://developer.microsoft.com/microsoft-edge/webview2/")) << *texts;
    EXPECT_TRUE(contains(*texts, "Button: Open the download page")) << *texts;
    EXPECT_TRUE(contains(program_output("program.err"), "Tarnwick needs the Microsoft Edge WebView2 Runtime"))
        << program_output("program.err");

    // The window: 800 x 800 of page area. (Wine keeps a menu in the process
    // that owns it, so the bar's items are read by host_tests.exe, in the
    // program's own process; here the menu is used from the keyboard.)
    auto rect = probe({"rect"});
    ASSERT_TRUE(rect);
    EXPECT_TRUE(contains(*rect, "client 800 800 visible 1")) << *rect;

    // The local server relays a sign-in; the plug-in was installed first.
    const std::string login = "http://127.0.0.1:" + std::to_string(server_port()) + "/login?token=abc";
    auto status = poll_until<std::string>(
        [&]() -> std::optional<std::string> {
            auto code = curl({"-o", "/dev/null", "-w", "%{http_code}", login});
            return code && *code == "200" ? code : std::nullopt;
        },
        30s);
    EXPECT_EQ(status, "200") << program_output("program.err");
    EXPECT_TRUE(fs::exists(plugins / "com.quenfall.tarnwick.sdPlugin" / "manifest.json"));
    EXPECT_EQ(read_file(plugins / "com.quenfall.tarnwick.sdPlugin" / "manifest.json"),
              read_file(world().install_dir() / "_up_" / "streamdeck" / "manifest.json"));

    // The menu's File > Close (Alt+F, C) ends the program with status 0.
    ASSERT_TRUE(choose_menu_item("f", "c"));
    EXPECT_EQ(wait_exit(), 0) << program_output("program.err");
    fs::remove_all(world().roaming() / "Elgato");
}

// Windows has no zlib1.dll, and wine's own hides a program that needs one
// (wine's user32.dll loads it into every process, so it cannot be switched
// off for the test): tarnwick.exe names only DLLs that every Windows has, as
// the system's loader reads them from its import table, and starts alone in
// a folder with no DLL.
TEST_F(WindowsProgram, TheProgramStartsFromItsFileAloneAndNeedsNoDllThatWindowsLacks) {
    const fs::path program = fs::path(TARNWICK_WINDOWS_BUILD_DIR) / "tarnwick.exe";
    auto imports = run_capture({"x86_64-w64-mingw32-objdump", "-p", program.string()}, {});
    ASSERT_TRUE(imports) << "objdump could not read " << program;
    const std::vector<std::string> windows_dlls = {"advapi32.dll", "gdi32.dll",   "kernel32.dll", "msvcrt.dll",
                                                   "mswsock.dll",  "ole32.dll",   "shcore.dll",   "shell32.dll",
                                                   "user32.dll",   "winhttp.dll", "ws2_32.dll",   "comctl32.dll",
                                                   "oleaut32.dll", "crypt32.dll", "bcrypt.dll",   "shlwapi.dll"};
    std::istringstream lines(*imports);
    int named = 0;
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find("DLL Name: ");
        if (at == std::string::npos) continue;
        std::string dll = line.substr(at + 10);
        std::transform(dll.begin(), dll.end(), dll.begin(), [](unsigned char c) { return std::tolower(c); });
        ++named;
        EXPECT_NE(std::find(windows_dlls.begin(), windows_dlls.end(), dll), windows_dlls.end())
            << "tarnwick.exe needs " << dll << ", which Windows does not have";
    }
    EXPECT_GT(named, 0);

    const fs::path alone = world().prefix() / "drive_c" / "Alone";
    fs::remove_all(alone);
    fs::create_directories(alone / "_up_");
    fs::copy_file(program, alone / "tarnwick.exe");
    fs::copy(world().install_dir() / "_up_" / "streamdeck", alone / "_up_" / "streamdeck", fs::copy_options::recursive);
    for (const auto& entry : fs::recursive_directory_iterator(alone))
        EXPECT_NE(entry.path().extension(), ".dll") << entry.path();
    start_program({}, {}, "C:\\Alone\\tarnwick.exe");
    ASSERT_TRUE(main_window()) << program_output("program.err");
    ASSERT_TRUE(probe({"close"}));
    EXPECT_EQ(wait_exit(), 0) << program_output("program.err");
    fs::remove_all(alone);
}

TEST_F(WindowsProgram, ASecondCopyHandsItsArgumentsOverAndEnds) {
    start_program();
    ASSERT_TRUE(main_window()) << program_output("program.err");

    auto second = Process::spawn({.argv = {"/usr/lib/wine/wine64", WineWorld::program_windows_path(), "--flag", "a b"},
                                  .env = world().env({{"SERVER_PORT", std::to_string(server_port())}}),
                                  .stdout_file = m_dir.path() / "second.out",
                                  .stderr_file = m_dir.path() / "second.err",
                                  .cwd = world().prefix() / "drive_c"});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->wait_exit(60s), 0) << read_file(m_dir.path() / "second.err");

    // The first copy says so on its standard output.
    auto said = poll_until<std::string>(
        [&]() -> std::optional<std::string> {
            const std::string out = program_output("program.out");
            return contains(out, "--flag") ? std::optional<std::string>(out) : std::nullopt;
        },
        30s);
    ASSERT_TRUE(said) << program_output("program.out");
    EXPECT_TRUE(contains(*said, R"(Tarnwick, ["C:\\Tarnwick\\tarnwick-e2e.exe", "--flag", "a b"], C:\)")) << *said;

    ASSERT_TRUE(probe({"close"}));
    EXPECT_EQ(wait_exit(), 0);
}

TEST_F(WindowsProgram, TheWindowComesBackWhereItWasMovedTo) {
    const fs::path state = world().roaming() / "com.quenfall.tarnwick" / ".window-state";
    fs::remove(state);
    start_program();
    auto window = main_window();
    ASSERT_TRUE(window) << program_output("program.err");
    ASSERT_TRUE(probe({"move", "137", "91"}));
    auto moved = poll_until<std::string>(
        [&]() -> std::optional<std::string> {
            auto rect = probe({"rect"});
            return rect && contains(*rect, "outer 137 91 ") ? rect : std::nullopt;
        },
        20s);
    ASSERT_TRUE(moved);
    ASSERT_TRUE(probe({"close"}));
    ASSERT_EQ(wait_exit(), 0) << program_output("program.err");
    EXPECT_EQ(fs::file_size(state), 56u);

    start_program();
    ASSERT_TRUE(main_window()) << program_output("program.err");
    auto rect = probe({"rect"});
    ASSERT_TRUE(rect);
    EXPECT_TRUE(contains(*rect, "outer 137 91 ")) << *rect;
    EXPECT_TRUE(contains(*rect, "client 800 800 ")) << *rect;
    // xdotool sees the X window there too.
    auto geometry = run_capture({"xdotool", "getwindowgeometry", *main_window()}, world().env());
    ASSERT_TRUE(geometry);
    EXPECT_TRUE(contains(*geometry, "Geometry: ")) << *geometry;
    ASSERT_TRUE(probe({"close"}));
    EXPECT_EQ(wait_exit(), 0);
    fs::remove(state);
}

// The fake runtime (tests/windows/fake_webview2) registered in the prefix as
// the installed runtime; what it records, and the page messages it posts
// for the test, go through a folder of the test.
class WithFakeRuntime : public WineProgramTest {
protected:
    void SetUp() override {
        WineProgramTest::SetUp();
        if (IsSkipped()) return;
        const fs::path runtime =
            fs::path(TARNWICK_WINDOWS_BUILD_DIR) / "tests" / "windows" / "fake_runtime" / "120.0.2210.91";
        // Where the runtime's installer writes it, seen by a 32-bit program.
        ASSERT_TRUE(
            world().reg({"add", client_state_key, "/v", "EBWebView", "/d", windows_path(runtime), "/reg:32", "/f"}));
        m_control = m_dir.path() / "fake";
        fs::create_directories(m_control / "inbox");
    }
    void TearDown() override {
        WineProgramTest::TearDown();
        if (m_control.empty()) return;
        (void)world().reg({"delete", client_state_key, "/f", "/reg:32"});
    }

    void start() {
        start_program({{"TARNWICK_FAKE_WEBVIEW_DIR", windows_path(m_control)}});
        ASSERT_TRUE(main_window()) << program_output("program.err");
    }

    [[nodiscard]] std::vector<json::object> records() const {
        std::vector<json::object> out;
        std::istringstream lines(read_file(m_control / "records.jsonl"));
        for (std::string line; std::getline(lines, line);) {
            boost::system::error_code ec;
            auto value = json::parse(line, ec);
            if (!ec && value.is_object()) out.push_back(value.get_object());
        }
        return out;
    }

    // The first record from the from-th on that satisfies match, waiting
    // for it.
    [[nodiscard]] std::optional<json::object> wait_record(const std::function<bool(const json::object&)>& match,
                                                          std::chrono::milliseconds timeout = 60s,
                                                          std::size_t from = 0) const {
        return poll_until<json::object>(
            [&]() -> std::optional<json::object> {
                const auto all = records();
                for (std::size_t i = from; i < all.size(); ++i)
                    if (match(all[i])) return all[i];
                return std::nullopt;
            },
            timeout);
    }

    [[nodiscard]] static bool op_is(const json::object& r, std::string_view op) {
        auto* v = r.if_contains("op");
        return v && v->is_string() && v->get_string() == op;
    }

    // The first script run in the page whose messages hold part: a script
    // hands the page a batch of messages as a string holding its JSON text.
    [[nodiscard]] std::optional<json::object> wait_execute(const std::string& part,
                                                           std::chrono::milliseconds timeout = 30s) const {
        return wait_record(
            // What the document shown took: a script for a document that had
            // gone is run, and refused, by the one shown then.
            [&](const json::object& r) {
                return op_is(r, "execute") && r.at("taken") == true && contains(page_text(r.at("script")), part);
            },
            timeout);
    }

    // The JSON text a script hands the page; any other script as it is.
    static std::string page_text(const json::value& script_value) {
        const std::string_view script = script_value.as_string();
        return testing::batch_text(script).value_or(std::string(script));
    }

    // Plays the page: a command file for the fake (fake_runtime.cpp).
    void page(const std::string& verb, const std::string& url, const std::string& body = {}) {
        const fs::path inbox = m_control / "inbox";
        const std::string name = std::to_string(++m_commands);
        std::string padded = std::string(6 - std::min<std::size_t>(6, name.size()), '0') + name;
        {
            std::ofstream out(inbox / (padded + ".tmp"), std::ios::binary);
            out << verb << ' ' << url << '\n' << body;
        }
        fs::rename(inbox / (padded + ".tmp"), inbox / (padded + ".cmd"));
    }

    fs::path m_control;
    int m_commands = 0;
};

TEST_F(WithFakeRuntime, ThePageBridgeCarriesCallsAndTheStartAtLoginCommandWritesTheRegistry) {
    // The system's start-up manager key, as on a Windows that has one.
    ASSERT_TRUE(world().reg({"add", approved_key, "/f"}));
    (void)world().reg({"delete", run_key, "/v", "Tarnwick", "/f"});
    start();

    // The runtime was started with the profile under the local (not the
    // roaming) application-data folder, and
    // the web view set up before the page was opened.
    auto environment = wait_record([](const json::object& r) { return op_is(r, "environment"); });
    ASSERT_TRUE(environment) << program_output("program.err");
    EXPECT_TRUE(contains(std::string(environment->at("user_data_folder").as_string()),
                         "\\AppData\\Local\\com.quenfall.tarnwick"))
        << json::serialize(*environment);
    auto navigated = wait_record([](const json::object& r) { return op_is(r, "navigate"); });
    ASSERT_TRUE(navigated) << program_output("program.err");
    EXPECT_EQ(navigated->at("url").as_string(), page_url());
    std::vector<std::string> order;
    bool dev_tools = false;
    for (const auto& r : records()) {
        const std::string op(r.at("op").as_string());
        if (op == "user-agent") {
            EXPECT_EQ(r.at("value").as_string(), "Tarnwick");
        }
        if (op == "setting" && r.at("name").as_string() == "AreDevToolsEnabled") dev_tools = r.at("value").as_bool();
        if (op == "add-script") {
            const std::string script(r.at("script").as_string());
            EXPECT_TRUE(contains(script, "window.chrome.webview"));
            EXPECT_FALSE(contains(script, "@TARNWICK_BRIDGE_TOKEN@")) << "the token is written in";
        }
        if (op == "environment" || op == "handler-checked" || op == "controller" || op == "user-agent" ||
            op == "add-script" || op == "navigate")
            order.push_back(op);
    }
    EXPECT_TRUE(dev_tools);
    EXPECT_EQ(order, (std::vector<std::string>{"environment", "handler-checked", "controller", "user-agent",
                                               "add-script", "navigate"}));

    // A page command of the program: the reply goes back into the page.
    page("post-bridge", page_url(), R"({"kind":"invoke","id":41,"cmd":"greet","args":{"name":"wine"}})");
    auto greeted = wait_execute(R"("id":41,"ok":true,"value":"Hello, wine!)");
    EXPECT_TRUE(greeted) << program_output("program.err");

    // Start at login, through the page.
    page("post-bridge", page_url(), R"({"kind":"invoke","id":42,"cmd":"autostart/enable","args":{}})");
    ASSERT_TRUE(wait_execute(R"("id":42,"ok":true)")) << program_output("program.err");
    auto run_value = world().reg({"query", run_key, "/v", "Tarnwick"});
    ASSERT_TRUE(run_value);
    EXPECT_TRUE(contains(*run_value, "C:\\Tarnwick\\tarnwick-e2e.exe")) << *run_value;
    auto approved = world().reg({"query", approved_key, "/v", "Tarnwick"});
    ASSERT_TRUE(approved);
    EXPECT_TRUE(contains(*approved, "REG_BINARY"));
    EXPECT_TRUE(contains(*approved, "020000000000000000000000")) << *approved;

    page("post-bridge", page_url(), R"({"kind":"invoke","id":43,"cmd":"autostart/is_enabled","args":{}})");
    EXPECT_TRUE(wait_execute(R"("id":43,"ok":true,"value":true)"));
    page("post-bridge", page_url(), R"({"kind":"invoke","id":44,"cmd":"autostart/disable","args":{}})");
    ASSERT_TRUE(wait_execute(R"("id":44,"ok":true)"));
    EXPECT_FALSE(world().reg({"query", run_key, "/v", "Tarnwick"}));

    // A message without the bridge's token reaches nothing.
    page("post", page_url(), R"({"kind":"invoke","id":45,"cmd":"greet","args":{"name":"forged"}})");
    EXPECT_FALSE(wait_execute(R"("id":45)", 2s));
    EXPECT_TRUE(contains(program_output("program.err"), "dropped a page message without the bridge token"));

    // A page's request for a new window opens none.
    page("new-window", "https://example.com/popup");
    auto popup = wait_record([](const json::object& r) { return op_is(r, "new-window"); }, 30s);
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->at("handled").as_bool());

    // A page of an origin that no access entry names, reached by a link, is
    // refused by its own URL, token or not.
    page("navigate", "http://127.0.0.2:1/elsewhere");
    ASSERT_TRUE(wait_record([](const json::object& r) {
        return op_is(r, "document") && r.at("url").as_string() == "http://127.0.0.2:1/elsewhere";
    }));
    page("post-bridge", "http://127.0.0.2:1/elsewhere",
         R"({"kind":"invoke","id":46,"cmd":"autostart/enable","args":{}})");
    EXPECT_TRUE(wait_execute(R"("id":46,"ok":false,"value":"Scope not defined)")) << program_output("program.err");
    EXPECT_FALSE(world().reg({"query", run_key, "/v", "Tarnwick"}));

    ASSERT_TRUE(choose_menu_item("f", "c"));
    EXPECT_EQ(wait_exit(), 0) << program_output("program.err");
    EXPECT_TRUE(wait_record([](const json::object& r) { return op_is(r, "close"); }, 5s));
    (void)world().reg({"delete", approved_key, "/f"});
}

// The runtime's processes end: a render process that ended gets the page
// loaded again; the browser process's end gets a new environment and web
// view, which load the page; the third end within a minute (a render
// process that hangs) shows the notice in place of the page, and its Reload
// button brings the page back.
TEST_F(WithFakeRuntime, AFailedRuntimeProcessBringsThePageBackUntilTheThirdInAMinute) {
    start();
    ASSERT_TRUE(wait_record([](const json::object& r) { return op_is(r, "document"); }))
        << program_output("program.err");
    auto count = [&](std::string_view op) {
        return std::ranges::count_if(records(), [&](const json::object& r) { return op_is(r, op); });
    };
    auto wait_count = [&](std::string_view op, long n) {
        return poll_until<bool>(
                   [&]() -> std::optional<bool> { return count(op) >= n ? std::optional(true) : std::nullopt; }, 30s)
            .has_value();
    };
    long documents = count("document");
    page("process-failed", "1");
    ASSERT_TRUE(wait_count("document", documents + 1)) << program_output("program.err");
    EXPECT_EQ(records().back().at("url").as_string(), page_url());
    EXPECT_EQ(count("environment"), 1);
    documents = count("document");
    page("process-failed", "0");
    ASSERT_TRUE(wait_count("environment", 2)) << program_output("program.err");
    ASSERT_TRUE(wait_count("document", documents + 1)) << program_output("program.err");
    // The new web view carries the page bridge as the first did.
    page("post-bridge", page_url(), R"({"kind":"listen","id":60,"event":"auth:login"})");
    EXPECT_TRUE(wait_execute(R"("id":60,"ok":true)")) << program_output("program.err");

    documents = count("document");
    page("process-failed", "2");
    ASSERT_TRUE(poll_until<bool>(
        [&]() -> std::optional<bool> {
            auto texts = probe({"texts"});
            return texts && contains(*texts, "The page stopped unexpectedly") ? std::optional(true) : std::nullopt;
        },
        30s))
        << program_output("program.err");
    auto texts = probe({"texts"});
    ASSERT_TRUE(texts);
    EXPECT_TRUE(contains(*texts, "Button: &Reload")) << *texts;
    EXPECT_TRUE(contains(*texts, "The log is in ")) << *texts;
    const std::string err = program_output("program.err");
    EXPECT_TRUE(contains(err, "The page's process ended (the page's render process ended); loading")) << err;
    EXPECT_TRUE(contains(err, "The page's process ended (the WebView2 browser process ended); loading")) << err;
    EXPECT_TRUE(contains(err, "3 times within a minute: the page is not loaded again until the user reloads it"))
        << err;
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(count("document"), documents) << "the page was loaded again by itself";

    ASSERT_TRUE(probe({"click", "&Reload"}));
    ASSERT_TRUE(wait_count("document", documents + 1)) << program_output("program.err");
    texts = probe({"texts"});
    ASSERT_TRUE(texts);
    EXPECT_FALSE(contains(*texts, "The page stopped unexpectedly")) << *texts;
    ASSERT_TRUE(probe({"close"}));
    EXPECT_EQ(wait_exit(), 0);
}

// The page's server is down at start: the error page shows, and the page
// loads by itself once the server answers.
TEST_F(WithFakeRuntime, APageThatFailsToLoadIsTriedAgainUntilItLoads) {
    start();
    ASSERT_TRUE(wait_record([](const json::object& r) { return op_is(r, "document"); }))
        << program_output("program.err");
    page("serve", "fail 12");
    page("key", "116");  // F5
    auto error_page = wait_record([](const json::object& r) { return op_is(r, "navigate-to-string"); }, 30s);
    ASSERT_TRUE(error_page) << program_output("program.err");
    EXPECT_TRUE(contains(std::string(error_page->at("html").as_string()), "Trying again in 1 s"));
    EXPECT_TRUE(wait_record(
        [](const json::object& r) {
            return op_is(r, "navigate-to-string") && contains(std::string(r.at("html").as_string()), "in 2 s");
        },
        30s))
        << "tried again by itself, with a longer pause";
    const std::size_t before = records().size();
    page("serve", "answer");
    EXPECT_TRUE(wait_record(
        [&](const json::object& r) { return op_is(r, "document") && r.at("url").as_string() == page_url(); }, 30s,
        before))
        << program_output("program.err");
    EXPECT_TRUE(contains(program_output("program.err"), "The page did not load: " + page_url()));
    ASSERT_TRUE(probe({"close"}));
    EXPECT_EQ(wait_exit(), 0);
}

TEST_F(WithFakeRuntime, EventsReachOnlyAPageThatMayReceiveThem) {
    start();
    ASSERT_TRUE(wait_record([](const json::object& r) { return op_is(r, "document"); }))
        << program_output("program.err");
    page("post-bridge", page_url(), R"({"kind":"listen","id":50,"event":"auth:login"})");
    ASSERT_TRUE(wait_execute(R"("id":50,"ok":true)"));

    const std::string login = "http://127.0.0.1:" + std::to_string(server_port()) + "/login?token=";
    auto delivered = poll_until<json::object>(
        [&]() -> std::optional<json::object> {
            (void)curl({"-o", "/dev/null", login + "first"});
            return wait_execute(R"("event":"auth:login","windowLabel":"main","payload":"first")", 1s);
        },
        30s);
    ASSERT_TRUE(delivered) << program_output("program.err");

    // The page goes to another origin: the next sign-in is not shown to it.
    page("navigate", "http://127.0.0.2:1/elsewhere");
    ASSERT_TRUE(wait_record([](const json::object& r) {
        return op_is(r, "document") && r.at("url").as_string() == "http://127.0.0.2:1/elsewhere";
    }));
    ASSERT_EQ(curl({"-o", "/dev/null", "-w", "%{http_code}", login + "second"}), "200");
    EXPECT_FALSE(wait_execute(R"("payload":"second")", 3s));

    // It waits for the next page that may have it, and reaches it when it
    // listens.
    const std::size_t shown = records().size();
    page("navigate", page_url());
    ASSERT_TRUE(wait_record(
        [&](const json::object& r) { return op_is(r, "document") && r.at("url").as_string() == page_url(); }, 30s,
        shown));
    page("post-bridge", page_url(), R"({"kind":"listen","id":51,"event":"auth:login"})");
    EXPECT_TRUE(wait_execute(R"("payload":"second")", 10s)) << program_output("program.err");

    // Events waiting for a page keep the program from nothing: it ends at
    // once when its window closes.
    const std::size_t before = records().size();
    page("navigate", "http://127.0.0.2:1/elsewhere");
    ASSERT_TRUE(wait_record([](const json::object& r) { return op_is(r, "document"); }, 30s, before));
    ASSERT_EQ(curl({"-o", "/dev/null", "-w", "%{http_code}", login + "third"}), "200");
    ASSERT_TRUE(probe({"close"}));
    EXPECT_EQ(wait_exit(5s), 0) << program_output("program.err");
}

}  // namespace
}  // namespace tarnwick::e2e
