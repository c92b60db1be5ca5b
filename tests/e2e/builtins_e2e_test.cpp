// The built-in page services in the real program: a page of the configured
// domain gets answers and real dialogs, shortcuts and links; a page of
// another host and a frame of another origin inside the allowed page reach
// nothing.

#include <cstdlib>
#include <fstream>

#include "program_fixture.hpp"

namespace tarnwick::e2e {
namespace {

// The e2e program's access entry names the domain "localhost"; 127.0.0.1 is
// its development page location (exempt as the program's own origin) and
// 127.0.0.2 is named by nothing.
const std::string configured_host = "localhost";

constexpr const char* no_scope = "Scope not defined for window `main` and URL `";

class BuiltinsE2E : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        if (HasFatalFailure()) return;
        // A served folder of our own, so that a test can add files to it.
        m_server.reset();
        m_www = m_dir.path() / "www";
        std::filesystem::copy(std::string(TARNWICK_SOURCE_DIR) + "/tests/e2e/pages", m_www);
        std::filesystem::create_directories(m_dir.path() / "server");
        auto server = PageServer::start(m_www, m_dir.path() / "server", {local_host, foreign_host, configured_host});
        ASSERT_TRUE(server) << server.error().chain();
        m_server.emplace(std::move(*server));

        // The default handler of web links is a stand-in that writes down
        // each link: a desktop entry that the user's mimeapps.list names.
        auto bin = m_dir.path() / "bin";
        std::filesystem::create_directories(bin);
        {
            std::ofstream script(bin / "record-link");
            script << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$(dirname \"$0\")/../links.log\"\n";
        }
        std::filesystem::permissions(bin / "record-link", std::filesystem::perms::owner_all);
        auto applications = m_dir.path() / "home" / ".local" / "share" / "applications";
        std::filesystem::create_directories(applications);
        std::ofstream(applications / "e2e-links.desktop")
            << "[Desktop Entry]\nType=Application\nName=Links\nExec=" << (bin / "record-link").string()
            << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n";
        std::filesystem::create_directories(m_dir.path() / "home" / ".config");
        std::ofstream(m_dir.path() / "home" / ".config" / "mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/http=e2e-links.desktop\n"
               "x-scheme-handler/https=e2e-links.desktop\nx-scheme-handler/mailto=e2e-links.desktop\n";
    }

    // Starts the e2e program on page of host (through the development page
    // location, which sends the window there).
    void open_page(const std::string& host, const std::string& page,
                   std::map<std::string, std::string> extra_env = {}) {
        std::string target = m_server->origin(host) + "/" + page;
        std::string encoded;
        for (unsigned char c : target) {
            if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
                encoded += static_cast<char>(c);
            } else {
                char buffer[4];
                std::snprintf(buffer, sizeof buffer, "%%%02X", c);
                encoded += buffer;
            }
        }
        start_program("redirect.html?to=" + encoded, TARNWICK_E2E_PROGRAM, std::move(extra_env));
    }

    [[nodiscard]] std::string links_opened() const {
        std::ifstream in(m_dir.path() / "links.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Focuses the window titled title and presses keys in it.
    void press_in_window(const std::string& title, const std::string& keys) {
        auto id = poll_until<std::string>(
            [&]() -> std::optional<std::string> {
                auto found = run_capture({"xdotool", "search", "--name", "^" + title + "$"}, env());
                if (!found || found->empty()) return std::nullopt;
                return found->substr(0, found->find('\n'));
            },
            30s);
        ASSERT_TRUE(id) << "no window titled " << title;
        ASSERT_TRUE(run_capture({"xdotool", "windowfocus", "--sync", *id, "key", "--clearmodifiers", keys}, env()));
    }

    std::filesystem::path m_www;
};

std::map<std::string, json::object> by_call(const json::object& seen) {
    std::map<std::string, json::object> out;
    for (const auto& call : seen.at("calls").as_array()) {
        const auto& c = call.as_object();
        // Repeated operations are told apart by their count: "shell/open#2".
        const std::string base = text_of(c, "group") + "/" + text_of(c, "op");
        std::string key = base;
        for (int n = 2; out.contains(key); ++n) key = base + "#" + std::to_string(n);
        out[key] = c;
    }
    return out;
}

TEST_F(BuiltinsE2E, ConfiguredOriginGetsAnswersAndRealDesktopServices) {
    open_page(configured_host, "builtins.html");
    auto seen = report("builtins");
    ASSERT_FALSE(seen.empty());
    ASSERT_FALSE(seen.contains("failure")) << text_of(seen, "failure");
    auto calls = by_call(seen);
    auto value = [&](const std::string& key) -> const json::value& { return calls.at(key).at("value"); };
    auto error = [&](const std::string& key) {
        EXPECT_FALSE(calls.at(key).at("ok").as_bool()) << key;
        return text_of(calls.at(key), "error");
    };

    EXPECT_EQ(value("app/getAppName"), json::value("Tarnwick"));
    EXPECT_EQ(value("app/getAppVersion"), json::value("2.2.0"));
    EXPECT_EQ(value("app/getHostVersion"), json::value("1.0.0"));
    EXPECT_EQ(value("os/platform"), json::value("linux"));
    EXPECT_EQ(value("os/osType"), json::value("Linux"));
    EXPECT_TRUE(value("os/version").is_string());
    EXPECT_TRUE(value("os/tempdir").is_string());

    // The window as GDK reports it under Xvfb: 800 x 800 page, scale 1, one
    // 1280 x 1024 screen.
    EXPECT_EQ(value("window/innerSize"), json::parse(R"({"width":800,"height":800})"));
    const auto& outer = value("window/outerSize").as_object();
    EXPECT_GE(outer.at("height").to_number<int>(), 800);
    EXPECT_TRUE(value("window/innerPosition").as_object().contains("x"));
    EXPECT_EQ(value("window/scaleFactor").to_number<double>(), 1.0);
    EXPECT_EQ(value("window/title"), json::value("Tarnwick - v2.2.0"));
    EXPECT_EQ(value("window/isVisible"), json::value(true));
    EXPECT_EQ(value("window/isDecorated"), json::value(true));
    EXPECT_EQ(value("window/isMaximized"), json::value(false));
    EXPECT_EQ(value("window/isClosable"), json::value(true));
    const auto& primary = value("window/primaryMonitor").as_object();
    EXPECT_EQ(primary.at("size"), json::parse(R"({"width":1280,"height":1024})"));
    EXPECT_EQ(primary.at("position"), json::parse(R"({"x":0,"y":0})"));
    EXPECT_EQ(primary.at("scaleFactor").to_number<double>(), 1.0);
    EXPECT_TRUE(primary.contains("name"));
    EXPECT_EQ(value("window/currentMonitor"), value("window/primaryMonitor"));
    EXPECT_EQ(value("window/availableMonitors").as_array().size(), 1u);
    EXPECT_TRUE(value("window/theme") == json::value("light") || value("window/theme") == json::value("dark"));

    for (const char* refused :
         {"app/show", "app/hide", "process/kill", "window/setTitle", "window/center", "window/close",
          "dialog/openDialog", "dialog/confirmDialog", "shell/execute", "notification/notify", "event/once"}) {
        std::string op = std::string(refused).substr(std::string(refused).find('/') + 1);
        EXPECT_EQ(error(refused), op + " API not in the allowlist (see docs/builtin-services.md)");
    }
    for (const char* group : {"fs", "path", "http", "clipboard", "cli"}) {
        auto it =
            std::ranges::find_if(calls, [&](const auto& c) { return c.first.starts_with(std::string(group) + "/"); });
        ASSERT_NE(it, calls.end()) << group;
        EXPECT_EQ(error(it->first), std::string("The `") + group +
                                        "` module is not enabled. You must enable one of its APIs in the allowlist.");
    }
    const std::string link_refusal = R"(Scoped command argument at position 0 was found, but failed regex validation )"
                                     R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";
    EXPECT_EQ(error("shell/open"), link_refusal);
    EXPECT_EQ(error("shell/open#2"), link_refusal);
    EXPECT_EQ(error("shell/open#3"), link_refusal);
    // The one accepted link went to the default handler as one argument.
    EXPECT_TRUE(calls.at("shell/open#4").at("ok").as_bool()) << text_of(calls.at("shell/open#4"), "error");
    auto opened = poll_until<std::string>(
        [&]() -> std::optional<std::string> {
            auto text = links_opened();
            return text.empty() ? std::nullopt : std::optional(text);
        },
        10s);
    EXPECT_EQ(opened.value_or(""), "https://example.com/e2e\n");

    // A global shortcut, pressed while the page's window is not the focus of
    // the key: the X server hands it to the program's root-window grab.
    auto ready = report("shortcut-ready");
    ASSERT_TRUE(ready.at("ok").as_bool()) << text_of(ready, "error");
    ASSERT_TRUE(run_capture({"xdotool", "key", "ctrl+shift+k"}, env()));
    auto pressed = report("shortcut-pressed");
    EXPECT_EQ(pressed.at("event"),
              json::parse(R"({"event":"shortcut:pressed","windowLabel":"main","payload":"Ctrl+Shift+K"})"));

    // A real message box, then a real question box.
    press_in_window("E2E message", "Return");
    auto closed = report("message-closed");
    EXPECT_TRUE(closed.at("ok").as_bool());
    EXPECT_TRUE(closed.at("value").is_null());
    press_in_window("E2E question", "alt+y");
    auto answered = report("ask-answered");
    EXPECT_EQ(answered.at("value"), json::value(true)) << json::serialize(answered);
}

// The question of a document that has since been replaced by another of the
// same origin is answered into nothing: the reply is not handed to the
// document shown then, whose own question is answered.
TEST_F(BuiltinsE2E, AReplyReachesOnlyTheDocumentThatMadeTheCall) {
    open_page(configured_host, "reply_scope.html", {{"TARNWICK_LOG", "info,tarnwick::host::bridge=debug"}});
    (void)report("reply-scope-asked");
    (void)report("reply-scope-next");
    press_in_window("E2E leaving", "alt+y");
    EXPECT_TRUE(wait_for_output("1 replies not delivered to window main: the document that made the call is gone"))
        << program_output("program.err");
    std::ofstream(m_www / "reply_scope_go.txt") << "go";  // the next document asks now
    press_in_window("E2E staying", "alt+y");
    auto answered = report("reply-scope-answered");
    EXPECT_EQ(answered.at("value"), json::value(true)) << json::serialize(answered);
}

TEST_F(BuiltinsE2E, PageOfAnotherHostIsRefusedEverything) {
    open_page(foreign_host, "builtins.html");
    auto seen = report("builtins");
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(text_of(seen, "bridge"), "object");
    const std::string target = m_server->origin(foreign_host) + "/builtins.html";
    EXPECT_GE(seen.at("calls").as_array().size(), 40u);
    for (const auto& call : seen.at("calls").as_array()) {
        const auto& c = call.as_object();
        EXPECT_FALSE(c.at("ok").as_bool()) << json::serialize(c);
        EXPECT_TRUE(text_of(c, "error").starts_with(no_scope + target))
            << text_of(c, "group") << "/" << text_of(c, "op") << ": " << text_of(c, "error");
    }
    EXPECT_EQ(links_opened(), "");
}

TEST_F(BuiltinsE2E, FrameOfAnotherOriginInsideTheAllowedPageCallsNothing) {
    open_page(configured_host, "builtins.html?peer=" + m_server->origin(foreign_host) + "/");
    auto seen = report("builtins");
    ASSERT_FALSE(seen.empty());
    ASSERT_FALSE(seen.contains("failure")) << text_of(seen, "failure");
    const auto& frame = seen.at("frame").as_object();
    EXPECT_EQ(text_of(frame, "bridge"), "undefined");
    EXPECT_EQ(text_of(frame, "parentBridge"), "blocked");
    EXPECT_EQ(text_of(frame, "parentCall"), "blocked");

    // The page itself still gets answers after the frame's attempts...
    auto calls = by_call(seen);
    EXPECT_EQ(calls.at("app/getAppName").at("value"), json::value("Tarnwick"));
    // ...and none of the frame's messages did anything: no forged link, no
    // shortcut taken, the program did not exit.
    EXPECT_EQ(calls.at("globalShortcut/isRegistered").at("value"), json::value(false));
    auto ready = report("shortcut-ready");
    EXPECT_TRUE(ready.at("ok").as_bool()) << text_of(ready, "error");
    EXPECT_EQ(links_opened(), "https://example.com/e2e\n");
    EXPECT_FALSE(m_program.wait_exit(0ms));
    EXPECT_TRUE(wait_for_output("dropped a page message without the bridge token")) << program_output("program.err");
}

TEST_F(BuiltinsE2E, RelaunchStartsTheProgramAgainAfterItHasEnded) {
    { std::ofstream(m_www / "go.txt") << "go"; }
    start_program("relaunch.html", TARNWICK_E2E_PROGRAM);
    auto first = report("relaunch-first");
    ASSERT_FALSE(first.contains("failure"));
    std::filesystem::remove(m_www / "go.txt");

    auto status = m_program.wait_exit(page_timeout);
    ASSERT_TRUE(status) << "the first program did not end";
    EXPECT_EQ(*status, 0);
    auto second = report("relaunch-second");
    EXPECT_EQ(second.at("args"), json::value("Tarnwick")) << program_output("program.err");
    auto loads =
        std::ranges::count_if(m_server->requests(), [](const Request& r) { return r.path == "/relaunch.html"; });
    EXPECT_EQ(loads, 2);
}

// The window's class on X11 (both parts, as the Wayland application id is
// too) is the program's identifier, which the desktop entry's
// StartupWMClass names: a dock groups the window with its launcher.
TEST_F(BuiltinsE2E, WindowCarriesTheProgramsIdentity) {
    open_page(configured_host, "theme.html");
    (void)report("theme");
    for (const char* part : {"--class", "--classname"}) {
        auto found = run_capture({"xdotool", "search", part, "^com\\.quenfall\\.tarnwick$"}, env());
        EXPECT_TRUE(found && !found->empty()) << part;
    }
}

// window/theme under each way a desktop asks for a dark theme, and under
// none: GTK_THEME, the theme of GTK's settings (its name, or the
// application's dark preference) and the settings portal's colour scheme.
struct ThemeCase {
    const char* name;
    std::map<std::string, std::string> env;
    const char* gtk_settings;  // lines of the [Settings] group of gtk-3.0/settings.ini
    int portal_scheme;         // the portal's color-scheme; -1: no portal
    const char* expected;
};

void PrintTo(const ThemeCase& c, std::ostream* out) { *out << c.name; }

class ThemeE2E : public BuiltinsE2E, public ::testing::WithParamInterface<ThemeCase> {};

TEST_P(ThemeE2E, AnswersTheThemeTheDesktopAsksFor) {
    const ThemeCase& c = GetParam();
    if (*c.gtk_settings) {
        auto folder = m_dir.path() / "home" / ".config" / "gtk-3.0";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "settings.ini") << "[Settings]\n" << c.gtk_settings;
    }
    Process portal;
    if (c.portal_scheme >= 0) {
        auto started = Process::spawn(
            {.argv = {"/usr/bin/python3", std::string(TARNWICK_SOURCE_DIR) + "/tests/e2e/fake_settings_portal.py",
                      std::to_string(c.portal_scheme)},
             .env = env(),
             .stderr_file = m_dir.path() / "portal.err"});
        ASSERT_TRUE(started) << started.error().chain();
        portal = std::move(*started);
        ASSERT_TRUE(run_capture({"gdbus", "wait", "--session", "--timeout", "20", "org.freedesktop.portal.Desktop"},
                                env(), 25s));
    }
    open_page(configured_host, "theme.html", c.env);
    auto seen = report("theme");
    ASSERT_TRUE(seen.at("ok").as_bool()) << text_of(seen, "error");
    EXPECT_EQ(seen.at("value"), json::value(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, ThemeE2E,
    ::testing::Values(ThemeCase{"Nothing", {}, "", -1, "light"},
                      ThemeCase{"GtkThemeVariant", {{"GTK_THEME", "Adwaita:dark"}}, "", -1, "dark"},
                      ThemeCase{"SettingsThemeName", {}, "gtk-theme-name=Adwaita-dark\n", -1, "dark"},
                      ThemeCase{"PreferDark", {}, "gtk-application-prefer-dark-theme=1\n", -1, "dark"},
                      ThemeCase{"PortalDark", {}, "", 1, "dark"}, ThemeCase{"PortalLight", {}, "", 2, "light"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick::e2e
