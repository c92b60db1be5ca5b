#include "stream_deck/service.hpp"

#include "core/log.hpp"
#include "embedded_config.hpp"
#include "host/context.hpp"
#include "host/headless/headless_app.hpp"

#include "support/capture_log.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace tarnwick::stream_deck {
namespace {

using host::headless::EmittedEvent;
using host::headless::HeadlessApp;

StreamDeckPayload record(std::string action, std::string event = "keyDown") {
    StreamDeckPayload p;
    p.action = std::move(action);
    p.context = "ctx";
    p.device = "dev";
    p.event = std::move(event);
    p.payload.coordinates = {1, 2};
    p.payload.settings = json::object{{"k", "v"}};
    return p;
}

EmittedEvent page_event(const char* serialized) {
    return {"streamdeck:event", json::object{{"action", serialized}}, std::string("main"), "main"};
}

// A headless application with its window "main", and every log line captured
// as "level target message".
class Relay : public ::testing::Test {
protected:
    void SetUp() override {
        auto ctx = host::make_context(config::embedded_config());
        ASSERT_TRUE(ctx.has_value()) << ctx.error().message;
        m_app = HeadlessApp::with_window(std::move(*ctx));
        m_log.emplace("trace");
    }
    void TearDown() override { m_log.reset(); }

    std::vector<std::string> lines() const { return m_log->lines(); }

    std::unique_ptr<HeadlessApp> m_app;
    std::optional<tarnwick::testing::LogCapture> m_log;
    const std::string m_prefix = " tarnwick::stream_deck::streamdeck ";
};

TEST_F(Relay, KnownActionReachesTheMainWindow) {
    StreamDeck{}.handle_event(m_app->handle(), record("com.quenfall.tarnwick.toggle_alerts"));

    EXPECT_EQ(lines(), std::vector<std::string>{"info" + m_prefix + "StreamDeck event: ToggleAlerts"});
    EXPECT_EQ(m_app->events(), std::vector<EmittedEvent>{page_event("toggle_alerts")});
}

TEST_F(Relay, UnknownIdentifierIsLoggedAsReceivedAndDropped) {
    const std::pair<std::string, std::string> cases[] = {
        {"com.quenfall.tarnwick.Toggle_alerts", "com.quenfall.tarnwick.Toggle_alerts"},
        {"toggle_alerts", "toggle_alerts"},
        {"", ""},
        // A line break cannot end the log line and start a forged one.
        {"x\nINFO forged\r\x1b", "x\\nINFO forged\\r\\u{1b}"},
        // Other controls, C1 ones included, are escaped too; quotes stay.
        {std::string("\"a\\\0\x7f\xc2\x85", 7), "\"a\\\\0\\u{7f}\\u{85}"},
    };
    std::vector<std::string> expected;
    for (const auto& [identifier, shown] : cases) {
        StreamDeck{}.handle_event(m_app->handle(), record(identifier));
        expected.push_back("warn" + m_prefix + "Unknown StreamDeck action UUID: " + shown);
    }
    EXPECT_EQ(lines(), expected);
    EXPECT_TRUE(m_app->events().empty());
}

TEST_F(Relay, MissingMainWindowIsLoggedAfterTheAction) {
    m_app->close_window("main");
    StreamDeck{}.handle_event(m_app->handle(), record("com.quenfall.tarnwick.mute_alerts"));

    EXPECT_EQ(lines(), (std::vector<std::string>{"info" + m_prefix + "StreamDeck event: MuteAlerts",
                                                 "warn" + m_prefix + "Main window not found"}));
    EXPECT_TRUE(m_app->events().empty());
}

TEST_F(Relay, FailedEmitIsLoggedWithTheHostError) {
    m_app->fail_emits("main", "web view is gone");
    StreamDeck{}.handle_event(m_app->handle(), record("com.quenfall.tarnwick.increment_counter"));

    EXPECT_EQ(lines(),
              (std::vector<std::string>{"info" + m_prefix + "StreamDeck event: IncrementCounter",
                                        "error" + m_prefix + "Failed to emit streamdeck event: web view is gone"}));
    EXPECT_TRUE(m_app->events().empty());
}

TEST_F(Relay, PressAndReleaseGiveIdenticalEvents) {
    StreamDeck{}.handle_event(m_app->handle(), record("com.quenfall.tarnwick.skip_alert", "keyDown"));
    StreamDeck{}.handle_event(m_app->handle(), record("com.quenfall.tarnwick.skip_alert", "keyUp"));

    EXPECT_EQ(m_app->events(), (std::vector<EmittedEvent>{page_event("skip_alert"), page_event("skip_alert")}));
}

}  // namespace
}  // namespace tarnwick::stream_deck
