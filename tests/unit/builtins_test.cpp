/*
 * Sends calls as a page would through the headless app to the built-in services, then checks the
 * value or rejection text and what the desktop was asked to do. The fixture builds the app from
 * the embedded configuration around a fake desktop that it shares with the services, so a test
 * steers the fake before a call and reads its records afterwards. Tables cover the plain answers,
 * the links and the pages; the locale names, the link pattern and the access check are also tried
 * directly, without an app.
 */
#include "support/case_name.hpp"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <filesystem>
#include <map>

#include "embedded_config.hpp"
#include "host/access_check.hpp"
#include "host/builtins/os_facts.hpp"
#include "host/builtins/services.hpp"
#include "host/context.hpp"
#include "host/headless/headless_app.hpp"

namespace tarnwick::host::builtins {
namespace {

// The page that calls come from unless a test names another. The configuration has to admit it, or
// the calls would end at the access check before they reached a service.
constexpr std::string_view hosted_page = "https://app.tarnwick.example/";

// Records what the services ask of the desktop; dialogs answer at once.
class FakeDesktop final : public Desktop {
public:
    // Calls `done` before returning, so the page's call can complete without anyone closing a
    // dialog. A request without an owning window is recorded with an empty parent.
    void message(const std::shared_ptr<Window>& parent, DialogRequest request, std::function<void()> done) override {
        dialogs.push_back({"message", request.title, request.message, request.kind, parent ? parent->label() : ""});
        done();
    }
    // The answer is read at the moment of the call, so a test has to set it beforehand.
    void ask(const std::shared_ptr<Window>& parent, DialogRequest request, std::function<void(Answer)> done) override {
        dialogs.push_back({"ask", request.title, request.message, request.kind, parent ? parent->label() : ""});
        done(answer);
    }
    Status open_link(const std::string& link) override {
        opened.push_back(link);
        return {};
    }
    // The refusal comes before the handler is stored, so a refused key leaves no entry behind.
    // Entries go by the canonical name: "CmdOrCtrl+Shift+K" is kept as "Control+Shift+K".
    Status grab_shortcut(const Shortcut& shortcut, std::function<void()> pressed) override {
        if (refuse_grab == shortcut.canonical()) return fail("BadAccess: the key is grabbed by another client");
        grabs[shortcut.canonical()] = std::move(pressed);
        return {};
    }
    // Releasing a key that was not grabbed succeeds too, since erasing a missing map key does
    // nothing.
    Status release_shortcut(const Shortcut& shortcut) override {
        grabs.erase(shortcut.canonical());
        return {};
    }
    Status relaunch() override {
        ++relaunches;
        return {};
    }
    std::optional<Theme> theme() const override { return current_theme; }

    // What one request carried. `kind` tells which of the two methods was called, `type` the
    // severity asked for.
    struct Dialog {
        std::string kind, title, message;
        DialogKind type;
        std::string parent;
    };
    std::vector<Dialog> dialogs;
    Answer answer = Answer::yes;
    std::vector<std::string> opened;
    // Holds the handlers themselves, so a test presses a key by calling its entry.
    std::map<std::string, std::function<void()>> grabs;
    // Compared with the canonical name, so it has to be set in that spelling, as in "Alt+F5".
    std::string refuse_grab;
    int relaunches = 0;
    // Empty plays a desktop that does not tell its theme.
    std::optional<Theme> current_theme = Theme::dark;
};

// GoogleTest builds a new fixture for each test and each table row, so registered shortcuts,
// opened links and recorded events do not carry over from one to the next.
class BuiltinsTest : public ::testing::Test {
protected:
    // A failed assertion here returns from SetUp alone, but GoogleTest then skips the test body,
    // so the tests may use `app` without checking it.
    void SetUp() override {
        auto ctx = make_context(config::embedded_config());
        ASSERT_TRUE(ctx);
        // The services get the same fake that the fixture holds. What a test changes on it after
        // this point is what they see on their next call.
        auto built = headless::HeadlessApp::build(AppBuilder().builtins(std::make_shared<Services>(desktop)).build(),
                                                  std::move(*ctx));
        ASSERT_TRUE(built);
        app = std::move(*built);
    }

    // `args` must be the text of a JSON object. A rejection is a completed call as well, so
    // completion is checked here and `ok` is left to the test.
    headless::CallOutcome call(std::string_view group, std::string_view op, std::string_view args = "{}",
                               std::string_view page = hosted_page) {
        auto outcome = app->builtin("main", page, group, op, json::parse(args).as_object());
        EXPECT_TRUE(outcome.completed) << group << "/" << op;
        return outcome;
    }
    // Strings come back bare and other values as JSON, so a rejection can be compared with its
    // plain text, and null reads as "null".
    static std::string text(const headless::CallOutcome& outcome) {
        return outcome.value.is_string() ? std::string(outcome.value.get_string()) : json::serialize(outcome.value);
    }

    // Declared before `app`, so it is destroyed after it.
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
    std::unique_ptr<headless::HeadlessApp> app;
};

struct Case {
    const char* group;
    const char* op;
    const char* args;  // JSON object text
    bool ok;
    const char* result;  // JSON text of the value, or the exact rejection text
};

class ServiceTable : public BuiltinsTest, public ::testing::WithParamInterface<Case> {};

// The row's `ok` also selects how its result is read. A value is compared as JSON, so a string is
// listed with its quotes and the double 1.0 as 1E0, which is how Boost.JSON writes it. A rejection
// is compared without quotes.
TEST_P(ServiceTable, AnswersAsListed) {
    const Case& c = GetParam();
    auto outcome = call(c.group, c.op, c.args);
    EXPECT_EQ(outcome.ok, c.ok) << text(outcome);
    if (c.ok)
        EXPECT_EQ(json::serialize(outcome.value), c.result);
    else
        EXPECT_EQ(text(outcome), c.result);
}

// `op` is joined to the text after it as adjacent literals, so it must be a string literal itself:
// "show" gives "show API not in the allowlist" and the rest. The arguments are empty, so this text
// has to win over any complaint about a missing one.
#define REFUSED(group, op) \
    Case { group, op, "{}", false, op " API not in the allowlist (see docs/builtin-services.md)" }
// For groups with no API enabled. The operation is a made-up name, so the reply has to follow from
// the group.
#define MISSING(group)                                                                                 \
    Case {                                                                                             \
        group, "anything", "{}", false,                                                                \
            "The `" group "` module is not enabled. You must enable one of its APIs in the allowlist." \
    }

// Window rows without a label are answered for the calling window, and a label that no window has,
// such as "settings", is refused by name. The sizes, positions and the single 1920 by 1080 monitor
// are those the headless app reports. A present but unsuitable argument, such as the dialog type
// "fatal" or the key "Banana", is rejected with a text that names it.
INSTANTIATE_TEST_SUITE_P(
    Groups, ServiceTable,
    ::testing::Values(
        Case{"app", "getAppName", "{}", true, R"("Tarnwick")"}, Case{"app", "getAppVersion", "{}", true, R"("2.2.0")"},
        Case{"app", "getHostVersion", "{}", true, R"("1.0.0")"}, REFUSED("app", "show"), REFUSED("app", "hide"),
        REFUSED("app", "getWebviewVersion"), REFUSED("dialog", "confirmDialog"), REFUSED("dialog", "openDialog"),
        REFUSED("dialog", "saveDialog"),
        Case{"dialog", "messageDialog", R"({"title":"T"})", false,
             "invalid args `message` for messageDialog: missing required key message"},
        Case{"dialog", "askDialog", R"({"message":"M","type":"fatal"})", false,
             R"(invalid args `type` for askDialog: expected "info", "warning" or "error")"},
        REFUSED("shell", "execute"), REFUSED("shell", "executeAndReturn"), REFUSED("shell", "stdinWrite"),
        REFUSED("shell", "killChild"), REFUSED("shell", "sidecar"),
        Case{"shell", "open", "{}", false, "invalid args `path` for open: missing required key path"},
        Case{"shell", "open", R"({"path":"https://example.com","with":"firefox"})", false,
             "invalid args `with` for open: links open with the system's default handler only"},
        Case{"window", "innerSize", "{}", true, R"({"width":800,"height":800})"},
        Case{"window", "outerSize", R"({"label":"main"})", true, R"({"width":800,"height":800})"},
        Case{"window", "innerPosition", "{}", true, R"({"x":0,"y":0})"},
        Case{"window", "outerPosition", "{}", true, R"({"x":0,"y":0})"},
        Case{"window", "scaleFactor", "{}", true, "1E0"}, Case{"window", "isFullscreen", "{}", true, "false"},
        Case{"window", "isMinimized", "{}", true, "false"}, Case{"window", "isMaximized", "{}", true, "false"},
        Case{"window", "isFocused", "{}", true, "true"}, Case{"window", "isDecorated", "{}", true, "true"},
        Case{"window", "isResizable", "{}", true, "true"}, Case{"window", "isMaximizable", "{}", true, "true"},
        Case{"window", "isMinimizable", "{}", true, "true"}, Case{"window", "isClosable", "{}", true, "true"},
        Case{"window", "isVisible", "{}", true, "true"}, Case{"window", "title", "{}", true, R"("Tarnwick")"},
        Case{"window", "currentMonitor", "{}", true,
             R"({"name":"headless","position":{"x":0,"y":0},"size":{"width":1920,"height":1080},"scaleFactor":1E0})"},
        Case{"window", "primaryMonitor", "{}", true,
             R"({"name":"headless","position":{"x":0,"y":0},"size":{"width":1920,"height":1080},"scaleFactor":1E0})"},
        Case{"window", "availableMonitors", "{}", true,
             R"([{"name":"headless","position":{"x":0,"y":0},"size":{"width":1920,"height":1080},"scaleFactor":1E0}])"},
        Case{"window", "theme", "{}", true, R"("dark")"},
        Case{"window", "innerSize", R"({"label":"settings"})", false, "window `settings` not found"},
        REFUSED("window", "create"), REFUSED("window", "center"), REFUSED("window", "show"), REFUSED("window", "hide"),
        REFUSED("window", "close"), REFUSED("window", "setSize"), REFUSED("window", "setPosition"),
        REFUSED("window", "setTitle"), REFUSED("window", "setDecorations"), REFUSED("window", "setFullscreen"),
        REFUSED("window", "maximize"), REFUSED("window", "minimize"), REFUSED("window", "setCursorIcon"),
        REFUSED("window", "startDragging"), REFUSED("window", "print"), REFUSED("notification", "notify"),
        REFUSED("notification", "isPermissionGranted"), REFUSED("notification", "requestPermission"),
        Case{"event", "listen", R"({"event":"auth:login"})", true, "null"},
        Case{"event", "unlisten", R"({"event":"auth:login"})", true, "null"}, REFUSED("event", "once"),
        Case{"globalShortcut", "register", R"({"shortcut":"Ctrl+Banana"})", false,
             "invalid shortcut `Ctrl+Banana`: unknown key `Banana`"},
        Case{"globalShortcut", "isRegistered", R"({"shortcut":"Ctrl+K"})", true, "false"},
        REFUSED("globalShortcut", "press"), REFUSED("process", "kill"), REFUSED("os", "hostname"), MISSING("fs"),
        MISSING("path"), MISSING("http"), MISSING("clipboard"), MISSING("cli"), MISSING("updater")),
    [](const auto& info) {
        // GoogleTest needs unique names made of letters, digits and underscores. Group and
        // operation alone would clash, as "innerSize" is listed twice, so the index is added.
        std::string name = std::string(info.param.group) + "_" + info.param.op + "_" + std::to_string(info.index);
        return name;
    });

TEST_F(BuiltinsTest, OperatingSystemFactsAreThisMachines) {
    // The expected values come from the running kernel, so the test is not tied to one machine or
    // release.
    utsname uts{};
    ASSERT_EQ(uname(&uts), 0);
    EXPECT_EQ(text(call("os", "platform")), "linux");
    EXPECT_EQ(text(call("os", "osType")), uts.sysname);
    EXPECT_EQ(text(call("os", "version")), uts.release);
    // The architecture is compared on x86_64 alone, where the kernel and the service use the same
    // word.
    if (std::string_view(uts.machine) == "x86_64") {
        EXPECT_EQ(text(call("os", "arch")), "x86_64");
    }
    // Both sides depend on the environment, as the standard library takes the directory from
    // TMPDIR when it is set.
    EXPECT_EQ(text(call("os", "tempdir")), std::filesystem::temp_directory_path().string());
    auto locale = call("os", "locale");
    EXPECT_TRUE(locale.ok);
    // Null is a valid answer, because the environment may name no language, as with "C".
    EXPECT_TRUE(locale.value.is_null() || locale.value.is_string());
}

// The encoding after "." and the modifier after "@" are dropped and the underscore becomes a
// hyphen, so "de_DE.UTF-8" gives "de-DE". "C" and "POSIX" name no language and yield nothing, even
// with an encoding behind them.
TEST(OsFacts, LocaleTagsFromPosixNames) {
    EXPECT_EQ(locale_from_posix("de_DE.UTF-8"), "de-DE");
    EXPECT_EQ(locale_from_posix("en_US"), "en-US");
    EXPECT_EQ(locale_from_posix("sr_RS@latin"), "sr-RS");
    EXPECT_EQ(locale_from_posix("fr"), "fr");
    EXPECT_EQ(locale_from_posix("C"), std::nullopt);
    EXPECT_EQ(locale_from_posix("C.UTF-8"), std::nullopt);
    EXPECT_EQ(locale_from_posix("POSIX"), std::nullopt);
}

TEST_F(BuiltinsTest, DialogsGoToTheDesktopOwnedByTheCallingWindow) {
    auto shown = call("dialog", "messageDialog", R"({"title":"Saved","message":"Done","type":"warning"})");
    EXPECT_TRUE(shown.ok);
    EXPECT_TRUE(shown.value.is_null());

    // Set before the call, as the fake answers while the call runs. "No" reaches the page as
    // false, not as a rejection.
    desktop->answer = Answer::no;
    auto asked = call("dialog", "askDialog", R"({"message":"Really?"})");
    EXPECT_TRUE(asked.ok);
    EXPECT_EQ(asked.value, json::value(false));
    desktop->answer = Answer::yes;
    // An explicit null for the title is accepted instead of being rejected as a wrong type.
    EXPECT_EQ(call("dialog", "askDialog", R"({"message":"Really?","title":null})").value, json::value(true));

    // Asserted, so that the indexing below stays within the list if a dialog is missing.
    ASSERT_EQ(desktop->dialogs.size(), 3u);
    EXPECT_EQ(desktop->dialogs[0].kind, "message");
    EXPECT_EQ(desktop->dialogs[0].title, "Saved");
    EXPECT_EQ(desktop->dialogs[0].type, DialogKind::warning);
    EXPECT_EQ(desktop->dialogs[0].parent, "main");
    EXPECT_EQ(desktop->dialogs[1].kind, "ask");
    EXPECT_EQ(desktop->dialogs[1].message, "Really?");
    // This request had neither title nor type: the title falls back to "Tarnwick" and the type to
    // info.
    EXPECT_EQ(desktop->dialogs[1].title, "Tarnwick");
    EXPECT_EQ(desktop->dialogs[1].type, DialogKind::info);
}

TEST_F(BuiltinsTest, ThemeIsNullWhenTheDesktopDoesNotSay) {
    desktop->current_theme = std::nullopt;
    EXPECT_TRUE(call("window", "theme").value.is_null());
    // The change shows in the next answer of the same app, so the theme has to be asked for on
    // each call and not kept.
    desktop->current_theme = Theme::light;
    EXPECT_EQ(text(call("window", "theme")), "light");
}

// Link opening: the pattern must match from the first character; only then
// does the link reach the default handler.
struct LinkCase {
    // A C string ends at its first NUL, so a link that contains one cannot be a row here and has
    // its own test below.
    const char* link;
    bool opens;
};

class LinkTable : public BuiltinsTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkTable, OnlyMatchingLinksReachTheDefaultHandler) {
    const LinkCase& c = GetParam();
    auto outcome = call("shell", "open", json::serialize(json::object{{"path", c.link}}));
    if (c.opens) {
        EXPECT_TRUE(outcome.ok) << text(outcome);
        // Comparing the whole list shows that the link arrived once and unchanged.
        EXPECT_EQ(desktop->opened, std::vector<std::string>{c.link});
    } else {
        EXPECT_FALSE(outcome.ok);
        // The rejection quotes the pattern whichever rule refused the link, so a control character
        // gives the same text as a scheme that is not listed.
        EXPECT_EQ(text(outcome), R"(Scoped command argument at position 0 was found, but failed regex validation )"
                                 R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
        EXPECT_TRUE(desktop->opened.empty());
    }
}

// The pattern needs one word character and then at least one more of any kind. In "mailto:ab" the
// "\w+" gives "b" back to the final ".+", while "mailto:a" has nothing to give. "tel:+4930123"
// fails because "+" is no word character. The bytes C2 85 and C2 9F encode control characters from
// U+0080 to U+009F; C2 A0 is U+00A0, just past that range, and passes.
INSTANTIATE_TEST_SUITE_P(
    Links, LinkTable,
    ::testing::Values(LinkCase{"mailto:a", false},  // one word character and nothing after it
                      LinkCase{"mailto:ab", true}, LinkCase{"mailto:a.", true},
                      LinkCase{"mailto:team@tarnwick.example", true}, LinkCase{"mailto:", false},
                      LinkCase{"mailto:.ab", false}, LinkCase{"tel:12", true}, LinkCase{"tel:1", false},
                      LinkCase{"tel:+4930123", false}, LinkCase{"https://example.com/x?y=1", true},
                      LinkCase{"http://example.com", true}, LinkCase{"https://ex", true}, LinkCase{"https://e", false},
                      LinkCase{"https://", false}, LinkCase{"https:example.com", false},
                      LinkCase{"HTTPS://example.com", false}, LinkCase{"file:///etc/passwd", false},
                      LinkCase{"ftp://example.com/file", false}, LinkCase{"javascript:alert(1)", false},
                      LinkCase{" https://example.com", false}, LinkCase{"xhttps://example.com", false},
                      LinkCase{"\nhttps://example.com", false}, LinkCase{"mailto:a\nb", false},
                      // No control character at all: an opener may take what follows a line break
                      // for another link.
                      LinkCase{"https://example.com\nfile:///x", false}, LinkCase{"https://example.com\r", false},
                      LinkCase{"https://example.com/\tx", false}, LinkCase{"https://example.com/\x1b[2J", false},
                      LinkCase{"https://example.com/\x7f", false}, LinkCase{"https://example.com/\xc2\x85x", false},
                      LinkCase{"https://example.com/\xc2\x9f", false}, LinkCase{"https://example.com/\xc2\xa0", true},
                      LinkCase{"", false}),
    [](const ::testing::TestParamInfo<LinkCase>& info) {
        // Links hold characters that GoogleTest does not allow in a test name, so a helper makes
        // the name from the index and the link.
        return tarnwick::testing::case_name(info.index, {info.param.link});
    });

// With a NUL the pattern judged the whole text, and the opener got the part
// before it.
TEST_F(BuiltinsTest, ALinkWithANulIsRefused) {
    using namespace std::string_literals;
    auto refused = call("shell", "open", json::serialize(json::object{{"path", "https://example.com\0file:///x"s}}));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(text(refused), R"(Scoped command argument at position 0 was found, but failed regex validation )"
                             R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
    EXPECT_TRUE(desktop->opened.empty());
}

TEST(LinkPattern, CompiledOnceAndAnchoredAtTheFirstCharacter) {
    auto ctx = make_context(config::embedded_config());
    ASSERT_TRUE(ctx);
    EXPECT_TRUE(ctx->link_pattern.matches("https://example.com"));
    // Without its "^" the pattern still only matches from the first character.
    auto unanchored = LinkPattern::compile(R"(((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
    ASSERT_TRUE(unanchored);
    // A matching link does stand after the "#", so a search through the whole text would accept
    // this.
    EXPECT_FALSE(unanchored->matches("file:///x#https://example.com"));
    EXPECT_TRUE(unanchored->matches("https://example.com"));
    // "\w" is ASCII, as in ECMAScript.
    EXPECT_FALSE(ctx->link_pattern.matches("mailto:\xc3\xa9t\xc3\xa9"));
    // A pattern that does not compile comes back as a failure value, with no exception for the
    // caller to catch.
    EXPECT_FALSE(LinkPattern::compile("(unclosed"));
    // A default pattern matches nothing, so a pattern that was never compiled refuses links
    // instead of letting them all through.
    EXPECT_FALSE(LinkPattern().matches("https://example.com"));
}

// A link the length of a whole page: std::regex needed a stack frame per
// character and overflowed the UI thread's stack, which ended the program.
TEST_F(BuiltinsTest, VeryLongLinksAreJudgedWithoutEndingTheProgram) {
    // A match has to run through all million characters, and this link is valid, so it must also
    // arrive at full length.
    const std::string long_mail = "mailto:" + std::string(1'000'000, 'a');
    auto opened = call("shell", "open", json::serialize(json::object{{"path", long_mail}}));
    EXPECT_TRUE(opened.ok) << text(opened);
    ASSERT_EQ(desktop->opened.size(), 1u);
    EXPECT_EQ(desktop->opened[0].size(), long_mail.size());

    const std::string long_file = "file:///" + std::string(1'000'000, 'a');
    // The line break comes after a single word character, so the link is refused although a
    // million more characters follow. The file link above already fails at its scheme.
    const std::string broken_mail = "mailto:a\n" + std::string(1'000'000, 'b');
    for (const auto& link : {long_file, broken_mail}) {
        auto refused = call("shell", "open", json::serialize(json::object{{"path", link}}));
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(text(refused), R"(Scoped command argument at position 0 was found, but failed regex validation )"
                                 R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
    }
    // Still the one link from the first call.
    EXPECT_EQ(desktop->opened.size(), 1u);
}

TEST(FileScope, CarriedInTheConfiguration) {
    auto ctx = make_context(config::embedded_config());
    ASSERT_TRUE(ctx);
    // The entry is carried as written, with "$RESOURCE" not replaced by a path.
    EXPECT_EQ(ctx->config.file_scope, std::vector<std::string_view>{"$RESOURCE/*"});
}

TEST_F(BuiltinsTest, GlobalShortcutsEmitToTheRegisteringWindow) {
    EXPECT_TRUE(call("globalShortcut", "register", R"({"shortcut":"CmdOrCtrl+Shift+K"})").ok);
    // Another order, case and modifier name for the same keys. Lookups go by the canonical form,
    // which is also why the next registration counts as a duplicate.
    EXPECT_EQ(call("globalShortcut", "isRegistered", R"({"shortcut":"shift+control+k"})").value, json::value(true));
    EXPECT_EQ(text(call("globalShortcut", "register", R"({"shortcut":"Ctrl+Shift+K"})")),
              "shortcut `Ctrl+Shift+K` is already registered");
    ASSERT_TRUE(desktop->grabs.contains("Control+Shift+K"));

    // Plays the key press. The wait has a limit, so a lost event fails the test instead of hanging
    // it.
    desktop->grabs["Control+Shift+K"]();
    auto pressed = app->wait_for_event("shortcut:pressed", std::chrono::seconds(5));
    ASSERT_TRUE(pressed);
    EXPECT_EQ(pressed->target, "main");
    // The page gets the spelling it registered with, not the canonical one, and can compare it
    // with its own string.
    EXPECT_EQ(pressed->payload, json::value("CmdOrCtrl+Shift+K"));

    // Unregistering with a different spelling than the registered one must still release the grab.
    EXPECT_TRUE(call("globalShortcut", "unregister", R"({"shortcut":"Control+Shift+K"})").ok);
    EXPECT_TRUE(desktop->grabs.empty());
    EXPECT_EQ(call("globalShortcut", "isRegistered", R"({"shortcut":"Ctrl+Shift+K"})").value, json::value(false));
}

TEST_F(BuiltinsTest, RegisterAllIsAllOrNothing) {
    // The second key of the list is the one refused, so a grab already made for "Alt+F4" has to be
    // given back. The empty map and the "isRegistered" answer check both the desktop's side and
    // the service's own record.
    desktop->refuse_grab = "Alt+F5";
    auto refused = call("globalShortcut", "registerAll", R"({"shortcuts":["Alt+F4","Alt+F5"]})");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(text(refused), "Failed to register shortcut `Alt+F5`: BadAccess: the key is grabbed by another client");
    EXPECT_TRUE(desktop->grabs.empty());
    EXPECT_EQ(call("globalShortcut", "isRegistered", R"({"shortcut":"Alt+F4"})").value, json::value(false));

    // An entry that is not a string fails the whole call, and the valid one before it must not
    // stay grabbed.
    EXPECT_FALSE(call("globalShortcut", "registerAll", R"({"shortcuts":["Alt+F4",7]})").ok);
    EXPECT_TRUE(desktop->grabs.empty());

    // The same list now succeeds, so the failed attempts have left nothing that would make
    // "Alt+F4" count as registered.
    desktop->refuse_grab.clear();
    EXPECT_TRUE(call("globalShortcut", "registerAll", R"({"shortcuts":["Alt+F4","Alt+F5"]})").ok);
    EXPECT_EQ(desktop->grabs.size(), 2u);
    EXPECT_TRUE(call("globalShortcut", "unregisterAll").ok);
    EXPECT_TRUE(desktop->grabs.empty());
}

TEST_F(BuiltinsTest, RelaunchStartsTheProgramAgain) {
    // The fake just counts the request, so no second process is started.
    EXPECT_TRUE(call("process", "relaunch").ok);
    EXPECT_EQ(desktop->relaunches, 1);
    EXPECT_EQ(app->finish(), 0);  // this copy ends
}

TEST_F(BuiltinsTest, ExitEndsTheProgramWithItsCode) {
    // A rejected exit must leave the app running: the next call is still answered, and its code is
    // the one that finish() returns.
    EXPECT_EQ(text(call("process", "exit", R"({"code":"x"})")), "invalid args `code` for exit: expected an integer");
    EXPECT_TRUE(call("process", "exit", R"({"code":3})").ok);
    EXPECT_EQ(app->finish(), 3);
}

TEST_F(BuiltinsTest, PageEmitReachesEveryWindowWithItsSource) {
    EXPECT_TRUE(call("event", "emit", R"({"event":"note:saved","payload":{"id":1}})").ok);
    auto events = app->events();
    // One emit is recorded as one event, and its source is the window whose page made the call.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, "note:saved");
    EXPECT_EQ(events[0].source, std::optional<std::string>("main"));
    EXPECT_EQ(json::serialize(events[0].payload), R"({"id":1})");
}

TEST_F(BuiltinsTest, PageEmitThroughTheEventServiceReachesTheProgramsListeners) {
    json::value seen;
    int heard = 0;
    // The listener writes to locals of this test, so no event of this name may be emitted after
    // they are gone.
    app->handle().listen("check-request", [&](const json::value& payload) {
        seen = payload;
        ++heard;
    });
    EXPECT_TRUE(call("event", "emit", R"({"event":"check-request","payload":{"n":1}})").ok);
    // Read directly after the call with no wait: the listener must have run by the time the emit
    // is answered.
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(json::serialize(seen), R"({"n":1})");
    EXPECT_EQ(app->events().size(), 1u);
    // A malformed emit is refused by the service and reaches no one.
    EXPECT_EQ(text(call("event", "emit", R"({"event":7})")), "invalid args `event` for emit: expected a string");
    // Both counts stay at one, so the refused emit reached neither the listener nor the windows.
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(app->events().size(), 1u);
}

// The services sit behind the access check: pages that no entry names reach
// none of them, whatever the group.
struct ScopeCase {
    const char* page;
    const char* group;
    const char* op;
    const char* error;  // empty: the service answered; otherwise the start of the refusal
};

class ScopeTable : public BuiltinsTest, public ::testing::WithParamInterface<ScopeCase> {};

TEST_P(ScopeTable, OnlyConfiguredPagesReachTheServices) {
    const ScopeCase& c = GetParam();
    // The arguments are empty in every row. For "shell" and "open" that would lack a path, yet the
    // scope refusal is expected, so the access check has to come before the arguments are looked
    // at. The "fs" row shows the same for a group that is not enabled.
    auto outcome = call(c.group, c.op, "{}", c.page);
    if (std::string_view(c.error).empty()) {
        EXPECT_TRUE(outcome.ok) << text(outcome);
    } else {
        EXPECT_FALSE(outcome.ok);
        EXPECT_TRUE(text(outcome).starts_with(c.error)) << text(outcome);
    }
}

// Ends at the opening backtick because the page's address follows, which is why the refusal is
// compared by its start.
constexpr const char* no_scope = "Scope not defined for window `main` and URL `";

INSTANTIATE_TEST_SUITE_P(
    Pages, ScopeTable,
    ::testing::Values(ScopeCase{"https://app.tarnwick.example/", "app", "getAppName", ""},
                      ScopeCase{"https://app.tarnwick.example:8443/deep?x=1", "os", "platform", ""},
                      ScopeCase{"http://127.0.0.1:1420/", "window", "innerSize", ""},
                      ScopeCase{"https://evil.example/", "app", "getAppName", no_scope},
                      ScopeCase{"https://evil.example/", "fs", "readFile", no_scope},
                      ScopeCase{"https://app.tarnwick.example@evil.example/", "os", "platform", no_scope},
                      ScopeCase{"https://evil.example/#https://app.tarnwick.example/", "shell", "open", no_scope},
                      ScopeCase{"http://127.0.0.2:1420/", "app", "getAppName", no_scope},
                      ScopeCase{"file:///tmp/app.tarnwick.example/index.html", "app", "getAppName", no_scope}),
    [](const ::testing::TestParamInfo<ScopeCase>& info) {
        return tarnwick::testing::case_name(info.index, {info.param.group, info.param.op, info.param.page});
    });

TEST_F(BuiltinsTest, RefusedPagesCauseNoSideEffect) {
    // The link, the shortcut and the relaunch would each be accepted from the hosted page, so the
    // page alone is the reason for the refusal. The fake's records then show that nothing was done
    // before the answer went out.
    EXPECT_FALSE(call("shell", "open", R"({"path":"https://example.com"})", "https://evil.example/").ok);
    EXPECT_FALSE(call("globalShortcut", "register", R"({"shortcut":"Alt+K"})", "https://evil.example/").ok);
    EXPECT_FALSE(call("process", "relaunch", "{}", "https://evil.example/").ok);
    EXPECT_TRUE(desktop->opened.empty());
    EXPECT_TRUE(desktop->grabs.empty());
    EXPECT_EQ(desktop->relaunches, 0);
}

TEST(BuiltinScope, ReleaseBuildsHaveNoLocalExemptionAndEntriesMayWithholdServices) {
    // A copy, so the changes below stay in this test. Before "::" a variable's name is ignored, so
    // `config` still finds the namespace here.
    AppConfig config = config::embedded_config();
    config.development = false;
    auto release = make_context(config);
    ASSERT_TRUE(release);
    // This local page passes in the table above, so its admission there rests on the development
    // flag. The hosted page has an entry of its own and keeps its access.
    EXPECT_FALSE(check_ipc_access(*release, {"http://127.0.0.1:1420/", "main"}, CallKind::builtin));
    EXPECT_TRUE(check_ipc_access(*release, {"https://app.tarnwick.example/", "main"}, CallKind::builtin));

    // The context is made again after the change, so that the check judges by the new entry.
    config.remote_access[0].builtins = false;
    auto withheld = make_context(config);
    ASSERT_TRUE(withheld);
    auto status = check_ipc_access(*withheld, {"https://app.tarnwick.example/", "main"}, CallKind::builtin);
    ASSERT_FALSE(status);
    // The text differs from the one for unknown pages: here an entry does name the page but
    // withholds the services.
    EXPECT_EQ(status.error().message, "Not allowed by the scope");
    // The same page may still call the app's own commands, as the two kinds of call are judged
    // separately.
    EXPECT_TRUE(check_ipc_access(*withheld, {"https://app.tarnwick.example/", "main"}, CallKind::app_command));
}

}  // namespace
}  // namespace tarnwick::host::builtins
