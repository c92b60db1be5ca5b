/*
 * Calls the relay with hand-made records against a headless application and checks what comes out:
 * the captured log lines and the events emitted to the page. A known action is logged first and
 * then sent on to the window "main" under its short name. The failure tests send an unknown
 * identifier, close the window or fill its queue, and then expect a log line and no event. The
 * application, the log capture and the throttle are new for each test. Where whole lists are
 * compared, an extra line or a changed order fails the test as well.
 */
#include "stream_deck/service.hpp"

#include "core/log.hpp"
#include "embedded_config.hpp"
#include "host/context.hpp"
#include "host/headless/headless_app.hpp"

#include "support/capture_log.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace tarnwick::stream_deck {
namespace {

using host::headless::EmittedEvent;
using host::headless::HeadlessApp;

// Only the action and the event kind vary. The other members have fixed values that must not turn
// up in an emitted event.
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

// The payload is the short action name and nothing else, so comparing whole events also shows that
// context, device, coordinates and settings stay out of it.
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
        // The capture starts after the application is built, so lines written during its start are
        // not in lines(). The level "trace" lets the info lines through as well as warnings and
        // errors.
        m_log.emplace("trace");
    }
    // Ends the capture while the application still exists, so nothing written during its
    // destruction is recorded.
    void TearDown() override { m_log.reset(); }

    std::vector<std::string> lines() const { return m_log->lines(); }

    std::unique_ptr<HeadlessApp> m_app;
    // Each call uses a temporary StreamDeck, so the count of failures that were held back has to
    // live here to last from one call to the next.
    log::Throttle m_failures;
    std::optional<tarnwick::testing::LogCapture> m_log;
    // The spaces at both ends separate the target from the level before it and the message after
    // it.
    const std::string m_prefix = " tarnwick::stream_deck::streamdeck ";
    // What an emit to a window whose page does not keep up is refused with.
    const std::string full = "window `main` has 4096 events waiting for its page";
};

TEST_F(Relay, KnownActionReachesTheMainWindow) {
    StreamDeck{}.handle_event(m_app->handle(), record("com.quenfall.tarnwick.toggle_alerts"), m_failures);

    EXPECT_EQ(lines(), std::vector<std::string>{"info" + m_prefix + "StreamDeck event: ToggleAlerts"});
    EXPECT_EQ(m_app->events(), std::vector<EmittedEvent>{page_event("toggle_alerts")});
}

TEST_F(Relay, UnknownIdentifierIsLoggedAsReceivedAndDropped) {
    // The first two are near misses: a capital letter, and a known name without its prefix. The
    // table also shows that a backslash stays single, a zero byte is written as \0, and the bytes
    // C2 85 count as one character, U+0085. The explicit length of 7 keeps that zero byte in the
    // string.
    const std::pair<std::string, std::string> cases[] = {
        {"com.quenfall.tarnwick.Toggle_alerts", "com.quenfall.tarnwick.Toggle_alerts"},
        {"toggle_alerts", "toggle_alerts"},
        {"", ""},
        // A line break cannot end the log line and start a forged one.
        {"x\nINFO forged\r\x1b", "x\\nINFO forged\\r\\u{1b}"},
        // Other controls, C1 ones included, are escaped too; quotes stay.
        {std::string("\"a\\\0\x7f\xc2\x85", 7), "\"a\\\\0\\u{7f}\\u{85}"},
        // Line separators and bidirectional overrides would reorder or break
        // the line for a reader of the log.
        {"a\xe2\x80\xa8"
         "b\xe2\x80\xae"
         "evil\xe2\x81\xa9",
         "a\\u{2028}b\\u{202e}evil\\u{2069}"},
    };
    std::vector<std::string> expected;
    for (const auto& [identifier, shown] : cases) {
        StreamDeck{}.handle_event(m_app->handle(), record(identifier), m_failures);
        expected.push_back("warn" + m_prefix + "Unknown StreamDeck action UUID: " + shown);
    }
    EXPECT_EQ(lines(), expected);
    EXPECT_TRUE(m_app->events().empty());
}

TEST_F(Relay, ALongIdentifierIsCutInTheLogLine) {
    StreamDeck{}.handle_event(m_app->handle(), record(std::string(250'000, '\n')), m_failures);
    std::string shown;
    // The cut is made on the received text, not on the escaped one: 256 line breaks are shown as
    // 512 characters. An ellipsis and the full size of 250000 bytes follow.
    for (int i = 0; i < 256; ++i) shown += "\\n";
    EXPECT_EQ(lines(), std::vector<std::string>{"warn" + m_prefix + "Unknown StreamDeck action UUID: " + shown +
                                                "\xe2\x80\xa6[250000 bytes]"});
}

TEST_F(Relay, MissingMainWindowIsLoggedAfterTheAction) {
    m_app->close_window("main");
    StreamDeck{}.handle_event(m_app->handle(), record("com.quenfall.tarnwick.mute_alerts"), m_failures);

    // The action is logged before the window is looked up, so the log names the button even when
    // there is no window to tell.
    EXPECT_EQ(lines(), (std::vector<std::string>{"info" + m_prefix + "StreamDeck event: MuteAlerts",
                                                 "warn" + m_prefix + "Main window not found"}));
    EXPECT_TRUE(m_app->events().empty());
}

TEST_F(Relay, FailedEmitIsLoggedWithTheHostError) {
    // From here on an emit to this window is refused. The fill itself does not count as an event,
    // as the empty list at the end shows.
    m_app->fill_queue("main");
    StreamDeck{}.handle_event(m_app->handle(), record("com.quenfall.tarnwick.increment_counter"), m_failures);

    EXPECT_EQ(lines(), (std::vector<std::string>{"info" + m_prefix + "StreamDeck event: IncrementCounter",
                                                 "error" + m_prefix + "Failed to emit streamdeck event: " + full}));
    EXPECT_TRUE(m_app->events().empty());
}

TEST_F(Relay, AFloodOfFailedEmitsWritesOneErrorLineASecond) {
    m_app->fill_queue("main");
    for (int i = 0; i < 50; ++i)
        StreamDeck{}.handle_event(m_app->handle(), record("com.quenfall.tarnwick.skip_alert"), m_failures);
    const auto logged = lines();
    const auto errors = std::ranges::count_if(logged, [](const std::string& l) { return l.starts_with("error"); });
    // All fifty emits fail within the same second: the first is logged and the other 49 are only
    // counted in m_failures, which is the number the last check reads back.
    EXPECT_EQ(errors, 1);
    // Index 1, because the info line of the first call comes before its error.
    EXPECT_EQ(logged.at(1), "error" + m_prefix + "Failed to emit streamdeck event: " + full);
    // The next line a second later says how many were held back.
    EXPECT_EQ(m_failures.admit(log::Throttle::Clock::now() + std::chrono::seconds(2)), 49u);
}

TEST_F(Relay, PressAndReleaseGiveIdenticalEvents) {
    StreamDeck{}.handle_event(m_app->handle(), record("com.quenfall.tarnwick.skip_alert", "keyDown"), m_failures);
    StreamDeck{}.handle_event(m_app->handle(), record("com.quenfall.tarnwick.skip_alert", "keyUp"), m_failures);

    // The event kind is not passed on, so one press and release reaches the page as two equal
    // events.
    EXPECT_EQ(m_app->events(), (std::vector<EmittedEvent>{page_event("skip_alert"), page_event("skip_alert")}));
}

}  // namespace
}  // namespace tarnwick::stream_deck
