// The shell's own behaviour: the set-up step, the single-instance callback
// and the debug actions of the menu.

#include "app/menu_handler.hpp"
#include "app/setup.hpp"
#include "app/single_instance.hpp"

#include "embedded_config.hpp"
#include "host/headless/headless_app.hpp"

#include <gtest/gtest.h>

#include <future>
#include <sstream>

namespace tarnwick::app {
namespace {

// Each call builds a new context, so no test shares one with another. The result is dereferenced
// without a check, which takes for granted that the embedded configuration is valid.
host::Context context() { return *host::make_context(config::embedded_config()); }

TEST(SetupStep, TitlesTheWindowAndStartsTheServerThread) {
    // Carries the settings out of the server body. It is declared before the step and the
    // application because the body holds it by reference. A promise can be set only once, so
    // running the body twice would throw.
    std::promise<server::ServerSettings> started;
    auto step = make_setup_step(
        {"127.0.0.1", 1234}, {.install_plugin = [](const host::AppHandle&) -> Status { return {}; },
                              .server_thread_body = [&](server::ServerSettings s,
                                                        const host::AppHandle&) { started.set_value(std::move(s)); }});
    auto app = host::headless::HeadlessApp::build(host::AppBuilder().setup(std::move(step)).build(), context());
    ASSERT_TRUE(app);
    auto window = (*app)->handle().get_window("main");
    // The version is spelled out, so this text has to change whenever the title the program shows
    // does.
    EXPECT_EQ(*window->title(), "Tarnwick - v2.2.0");
    auto future = started.get_future();
    // Waiting with a limit first means that a server body that never runs fails the test after
    // five seconds; a bare get() would block for ever.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(future.get(), (server::ServerSettings{"127.0.0.1", 1234}));
}

TEST(SetupStep, AFailedPluginInstallStopsBeforeTheServer) {
    bool server_started = false;
    auto step = make_setup_step(
        {"127.0.0.1", 1},
        {.install_plugin = [](const host::AppHandle&) -> Status {
             // The I/O error goes in as the cause. The message expected below holds the step's own
             // prefix and this text, but not the cause.
             return fail("Failed to copy plugin files", std::make_error_code(std::errc::io_error));
         },
         .server_thread_body = [&](const server::ServerSettings&, const host::AppHandle&) { server_started = true; }});
    auto app = host::headless::HeadlessApp::build(host::AppBuilder().setup(std::move(step)).build(), context());
    ASSERT_FALSE(app);
    EXPECT_EQ(app.error().message, "Failed to initialize streamdeck: Failed to copy plugin files");
    // Still false only if the step returned at the failed install and did not go on to the server
    // body.
    EXPECT_FALSE(server_started);
}

TEST(SetupStep, NeedsTheMainWindow) {
    auto headless = host::headless::HeadlessApp::with_window(context());
    // The step is called directly here, not through build, so that the window can be closed
    // between making the application and running the step.
    headless->close_window("main");
    auto step = make_setup_step({"127.0.0.1", 1},
                                {.install_plugin = nullptr,
                                 .server_thread_body = [](const server::ServerSettings&, const host::AppHandle&) {}});
    auto status = step(headless->handle());
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message, "Failed to get main window");
}

TEST(SingleInstance, PrintsTheDebugFormAndTellsEveryWindow) {
    auto app = host::headless::HeadlessApp::with_window(context());
    std::ostringstream out;
    // A quote, a backslash and a tab are in the arguments because the printed line and the JSON
    // payload each have to escape them.
    on_second_instance(app->handle(), {"/opt/tarnwick/tarnwick", "--flag", "quote\"back\\slash", "tab\there"},
                       "/home/streamer", out);
    // Arguments are printed in quotes and escaped, the folder bare. The C++ literal doubles the
    // backslashes: the line itself reads "quote\"back\\slash" and "tab\there".
    EXPECT_EQ(out.str(),
              "Tarnwick, [\"/opt/tarnwick/tarnwick\", \"--flag\", \"quote\\\"back\\\\slash\", \"tab\\there\"], "
              "/home/streamer\n");
    auto events = app->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, "single-instance");
    // No source: the event comes from the application itself, unlike the snapshot event below,
    // which names its window.
    EXPECT_EQ(events[0].source, std::nullopt);
    // The serialized text is compared, so the order of the members, args before cwd, is part of
    // what is checked.
    EXPECT_EQ(
        json::serialize(events[0].payload),
        R"({"args":["/opt/tarnwick/tarnwick","--flag","quote\"back\\slash","tab\there"],"cwd":"/home/streamer"})");
}

TEST(SingleInstance, ForeignBytesNeitherForgeLinesNorReachThePageUnreadable) {
    // A folder name that would end the line, forge another and clear the
    // terminal, and an argument that is not UTF-8.
    auto app = host::headless::HeadlessApp::with_window(context());
    std::ostringstream out;
    on_second_instance(app->handle(), {"/opt/tarnwick/tarnwick", "\xff", "caf\xc3"}, "/tmp/x\nINFO forged\x1b[2J", out);
    EXPECT_EQ(out.str(),
              "Tarnwick, [\"/opt/tarnwick/tarnwick\", \"\xff\", \"caf\xc3\"], /tmp/x\\nINFO forged\\u{1b}[2J\n");
    auto events = app->events();
    ASSERT_EQ(events.size(), 1u);
    // JSON has to be UTF-8, so each bad sequence becomes U+FFFD, the bytes EF BF BD. That covers
    // the lone \xff and the \xc3 that lacks its second byte; the "caf" before it is kept.
    EXPECT_EQ(json::serialize(events[0].payload),
              "{\"args\":[\"/opt/tarnwick/tarnwick\",\"\xef\xbf\xbd\",\"caf\xef\xbf\xbd\"],"
              "\"cwd\":\"/tmp/x\\nINFO forged\\u001b[2J\"}");
}

TEST(MenuHandler, SnapshotEmitsNullFromTheWindow) {
    // Wired through the host as in a running program, with std::cout as the output. That is why
    // standard output is captured, and why the capture starts before the click.
    auto app = host::headless::HeadlessApp::build(
        host::AppBuilder().on_menu_event([](const host::MenuEvent& e) { handle_menu_event(e, std::cout); }).build(),
        context());
    ASSERT_TRUE(app);
    ::testing::internal::CaptureStdout();
    (*app)->menu_event("main", "snapshot");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Snapshot clicked\n");
    auto events = (*app)->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, "debug:snapshot");
    EXPECT_TRUE(events[0].payload.is_null());
    EXPECT_EQ(events[0].source, std::optional<std::string>("main"));
}

TEST(MenuHandler, DevToolsToggleAndOtherItemsDoNothing) {
    auto app = host::headless::HeadlessApp::with_window(context());
    auto window = app->handle().get_window("main");
    std::ostringstream out;
    handle_menu_event({"dev_tools", window}, out);
    EXPECT_TRUE(*window->is_devtools_open());
    // The same event a second time closes the tools again, so the handler goes by the window's
    // present state.
    handle_menu_event({"dev_tools", window}, out);
    EXPECT_FALSE(*window->is_devtools_open());
    // Identifiers are matched by case: "Snapshot" is not "snapshot", so this click neither prints
    // a line nor emits an event.
    handle_menu_event({"Snapshot", window}, out);
    EXPECT_EQ(out.str(), "Dev tools clicked\nDev tools clicked\n");
    EXPECT_TRUE(app->events().empty());
}

TEST(Menu, DefaultMenuHasTheHostsStandardItems) {
    auto menu = application_menu(false);
    ASSERT_EQ(menu.submenus.size(), 3u);
    std::vector<std::string> seen;
    for (const auto& sub : menu.submenus) {
        std::string line = sub.title + ":";
        for (const auto& entry : sub.entries) {
            line += ' ';
            // std::get throws for an entry of another kind, so the loop also proves that the
            // default menu holds standard items only.
            line += host::standard_item_label(std::get<host::StandardItem>(entry));
        }
        seen.push_back(line);
    }
    // In a label the ampersand marks the access key and a tab sets off the shortcut. An item
    // without a shortcut, such as &Quit, has no tab.
    EXPECT_EQ(seen,
              (std::vector<std::string>{"File: &Close\tAlt+F4 &Quit", "Edit: &Cut\tCtrl+X &Copy\tCtrl+C &Paste\tCtrl+V",
                                        "Window: &Minimize &Close\tAlt+F4"}));
    EXPECT_EQ(application_menu(true).submenus.back().title, "Debug");
}

}  // namespace
}  // namespace tarnwick::app
