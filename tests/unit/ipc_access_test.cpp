#include "host/access_check.hpp"

#include "embedded_config.hpp"
#include "host/context.hpp"
#include "host/headless/headless_app.hpp"

#include "support/case_name.hpp"

#include <gtest/gtest.h>

namespace tarnwick::host {
namespace {

// One call and its expected outcome. The facility is filled in for facility_command rows and left
// empty for the other kinds.
struct AccessCase {
    const char* url;
    const char* window;
    CallKind kind;
    const char* facility;
    const char* error;  // empty: allowed; otherwise the start of the refusal
};

class AccessTable : public ::testing::TestWithParam<AccessCase> {};

TEST_P(AccessTable, AllowsOnlyTheConfiguredPages) {
    const auto& c = GetParam();
    auto ctx = make_context(config::embedded_config());
    ASSERT_TRUE(ctx);
    auto status = check_ipc_access(*ctx, {c.url, c.window}, c.kind, c.facility);
    if (std::string_view(c.error).empty()) {
        // The error is read only when the status holds one; an allowed call has no message to
        // print.
        EXPECT_TRUE(status) << c.url << ": " << (status ? "" : status.error().message);
    } else {
        ASSERT_FALSE(status) << c.url;
        // Only the start is compared, because a scope refusal goes on to name the window and the
        // URL.
        EXPECT_TRUE(status.error().message.starts_with(c.error)) << status.error().message;
    }
}

// Ends at the opening backtick, so the same prefix fits refusals for "main" and for "other".
constexpr const char* no_scope = "Scope not defined for window `";
using enum CallKind;

// The development build counts its page location (127.0.0.1:1420) as the
// program's own origin; the remote entry names the hosted application's host.
INSTANTIATE_TEST_SUITE_P(
    Pages, AccessTable,
    ::testing::Values(AccessCase{"http://127.0.0.1:1420/", "main", app_command, "", ""},
                      AccessCase{"http://127.0.0.1:1420/deep/page?x=1", "other", facility_command, "anything", ""},
                      AccessCase{"https://app.tarnwick.example/", "main", app_command, "", ""},
                      AccessCase{"http://app.tarnwick.example/any/path", "main", builtin, "", ""},
                      AccessCase{"https://app.tarnwick.example/", "main", facility_command, "window-state", ""},
                      AccessCase{"https://app.tarnwick.example/", "main", facility_command, "autostart", ""},
                      AccessCase{"https://app.tarnwick.example/", "main", facility_command, "single-instance", ""},
                      AccessCase{"https://app.tarnwick.example/", "main", facility_command, "shell",
                                 "Not allowed by the scope"},
                      AccessCase{"https://app.tarnwick.example/", "other", app_command, "", no_scope},
                      AccessCase{"https://evil.example/", "main", app_command, "", no_scope},
                      AccessCase{"https://app.tarnwick.example.evil.example/", "main", app_command, "", no_scope},
                      AccessCase{"https://sub.app.tarnwick.example/", "main", builtin, "", no_scope},
                      AccessCase{"http://127.0.0.1:1421/", "main", app_command, "", no_scope},
                      AccessCase{"http://localhost:1420/", "main", app_command, "", no_scope},
                      AccessCase{"about:blank", "main", app_command, "", no_scope},
                      AccessCase{"not a url", "main", app_command, "", no_scope}),
    [](const ::testing::TestParamInfo<AccessCase>& info) {
        // GoogleTest wants unique parameter names made of letters, digits and underscores, so a
        // raw URL cannot serve as one.
        return tarnwick::testing::case_name(info.index, {info.param.window, info.param.facility, info.param.url});
    });

TEST(IpcRouter, RefusesBeforeTheDispatcherRuns) {
    int dispatched = 0;
    auto app = headless::HeadlessApp::build(AppBuilder()
                                                .invoke_handler([&](const Invocation& call) {
                                                    ++dispatched;
                                                    call.responder.resolve(nullptr);
                                                })
                                                .build(),
                                            *make_context(config::embedded_config()));
    ASSERT_TRUE(app);
    auto refused = (*app)->invoke("main", "https://evil.example/", "greet", {{"name", "x"}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value.as_string(),
              "Scope not defined for window `main` and URL `https://evil.example/`. This page may not call native "
              "functions (see docs/page-bridge.md, \"Who may call\").");
    auto facility = (*app)->invoke("main", "https://app.tarnwick.example/", "shell/execute");
    EXPECT_EQ(facility.value.as_string(), "Not allowed by the scope");
    EXPECT_EQ(dispatched, 0);

    auto allowed = (*app)->invoke("main", "https://app.tarnwick.example/", "greet");
    EXPECT_TRUE(allowed.ok);
    EXPECT_EQ(dispatched, 1);
}

TEST(IpcRouter, PageEventsReachHostListenersAndEveryWindow) {
    auto app = headless::HeadlessApp::with_window(*make_context(config::embedded_config()));
    json::value seen;
    app->handle().listen("check-request", [&](const json::value& payload) { seen = payload; });
    auto outcome = app->emit_from_page("main", "https://app.tarnwick.example/", "check-request", {{"now", true}});
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(json::serialize(seen), R"({"now":true})");
    auto events = app->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].source, std::optional<std::string>("main"));

    auto refused = app->emit_from_page("main", "https://evil.example/", "check-request", nullptr);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(app->events().size(), 1u);
}

}  // namespace
}  // namespace tarnwick::host
