// The recovery policy of a window's page, with its time given by the test:
// a process that ends is reloaded until the third end within a minute shows
// the notice, which the user's reload clears; a failed or stalled load
// shows the error page and is tried again with growing pauses, at once when
// the network is back; the error page says what failed and escapes what it
// shows.

#include "host/recovery/page_recovery.hpp"

#include "support/capture_log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick::host::recovery {
namespace {

using namespace std::chrono_literals;

// Drives the policy by calling its events one after another and compares the requests it makes in
// return. RecordedActions takes the window's place and keeps a text for each request, and the
// tests empty that list between steps, so a comparison covers only the calls made since the last
// take(). Nothing sleeps: the time is a plain value handed to the events, and a timer fires when a
// test calls on_timer(). The last two tests need no policy and directly call the functions that
// word a failure and build the error page.
const std::string page = "https://app.tarnwick.example/";

// What the policy asked of the window, one line per call.
class RecordedActions final : public PageActions {
public:
    // In call order. Tests compare the whole list, so an extra, missing or swapped request fails
    // them.
    std::vector<std::string> calls;
    std::string last_html;
    Notice last_notice;

    void load(const std::string& url) override { calls.push_back("load " + url); }
    void show_error_page(const std::string& html) override {
        last_html = html;
        calls.emplace_back("error page");
    }
    void show_notice(const Notice& notice) override {
        last_notice = notice;
        calls.emplace_back("notice");
    }
    void hide_notice() override { calls.emplace_back("hide notice"); }
    void set_timer(std::chrono::milliseconds delay) override {
        // Whole seconds by integer division: 30000 ms reads as 30 s, and 1500 ms would read as 1
        // s, so a fraction of a second does not show in the tests.
        calls.push_back("timer " + std::to_string(delay.count() / 1000) + " s");
    }
    void cancel_timer() override { calls.emplace_back("cancel timer"); }
    // Hands over the list and leaves an empty one behind. last_html and last_notice are not reset,
    // so they still hold the latest page and notice after a take().
    std::vector<std::string> take() { return std::exchange(calls, {}); }
};

class PageRecoveryTest : public ::testing::Test {
protected:
    // Declared before m_policy, which is constructed with it: members are built in the order of
    // declaration.
    RecordedActions m_actions;
    PageRecovery m_policy{{.page_url = page,
                           .product_name = "Tarnwick",
                           .hosted = true,
                           .log_file = "/home/u/.local/state/com.quenfall.tarnwick/logs/tarnwick.log"},
                          m_actions};
    Clock::time_point m_now{};

    // Takes the page through a whole successful load at m_now and throws away what was recorded,
    // so the next take() holds only what the test does after this call.
    void loaded() {
        m_policy.load_started(page, m_now);
        m_policy.load_committed(page, m_now);
        m_policy.load_finished(m_now);
        m_actions.take();
    }
    LoadFailure refused() const {
        return {.kind = FailureKind::unreachable, .url = page, .detail = "Could not connect: Connection refused"};
    }
};

TEST_F(PageRecoveryTest, ThreeEndsInAMinuteShowTheNoticeUntilTheUsersReload) {
    loaded();
    testing::LogCapture log("warn");
    m_policy.process_terminated("the web process crashed", m_now);
    EXPECT_EQ(m_actions.take(), (std::vector<std::string>{"load " + page, "timer 30 s"}));
    // A load that finishes does not reset the count of ends: one comes before each end here, and
    // the third end still brings the notice.
    loaded();
    m_now += 59s;
    m_policy.process_terminated("the web process exceeded the memory limit", m_now);
    EXPECT_EQ(m_actions.take(), (std::vector<std::string>{"load " + page, "timer 30 s"}));
    loaded();
    // The ends come at 0 s, 59 s and 59.5 s, so all three fall within 60 s. m_now itself stays at
    // 59 s for the steps below.
    m_policy.process_terminated("the web process crashed", m_now + 500ms);
    EXPECT_EQ(m_actions.take(), (std::vector<std::string>{"cancel timer", "notice"}));
    EXPECT_EQ(m_actions.last_notice.message, "The page stopped unexpectedly");
    EXPECT_EQ(m_actions.last_notice.detail,
              "The log is in /home/u/.local/state/com.quenfall.tarnwick/logs/tarnwick.log");
    EXPECT_TRUE(m_policy.stopped());
    const auto lines = log.lines();
    // One line per end: two warnings, then the error. It is an ASSERT because the checks below
    // index the list.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "warn tarnwick::host::recovery The page's process ended (the web process crashed); loading " +
                            page + " again");
    EXPECT_EQ(lines[2],
              "error tarnwick::host::recovery The page's process ended (the web process crashed), 3 times within a "
              "minute: the page is not loaded again until the user reloads it");

    // Stopped: nothing more happens by itself.
    m_policy.process_terminated("the web process crashed", m_now + 1s);
    // A failed load and a timer that still fires are ignored as well, not only another end.
    m_policy.load_failed(refused(), m_now + 1s);
    m_policy.on_timer(m_now + 2s);
    EXPECT_TRUE(m_actions.take().empty());

    m_policy.user_reload(m_now + 3s);
    EXPECT_EQ(m_actions.take(), (std::vector<std::string>{"hide notice", "load " + page, "timer 30 s"}));
    EXPECT_FALSE(m_policy.stopped());
    // The count starts again: two more ends are reloaded.
    for (int i = 0; i < 2; ++i) {
        // These ends come at 63 s, less than a minute after the ones at 59 s and 59.5 s. Had the
        // reload kept the old ends, the first of these would already count as a third and show the
        // notice.
        loaded();
        m_policy.process_terminated("the web process crashed", m_now + 4s);
        EXPECT_EQ(m_actions.take().front(), "load " + page);
    }
}

// Ends come at 31 s, 62 s, 93 s and so on. Any three in a row span 62 s, so no minute holds three
// of them, although neighbours are less than a minute apart.
TEST_F(PageRecoveryTest, EndsMoreThanAMinuteApartAreAlwaysReloaded) {
    for (int i = 0; i < 10; ++i) {
        loaded();
        m_now += 31s;
        m_policy.process_terminated("the web process crashed", m_now);
        EXPECT_FALSE(m_policy.stopped()) << i;
    }
}

TEST_F(PageRecoveryTest, FailedLoadsAreTriedAgainAfterGrowingPausesAndAtOnceWhenTheNetworkIsBack) {
    m_policy.load_started(page, m_now);
    m_actions.take();
    // The pause doubles from 1 s; after 16 s the next would be 32 s and is held at 30 s.
    const int pauses[] = {1, 2, 4, 8, 16, 30, 30, 30};
    for (int pause : pauses) {
        SCOPED_TRACE(pause);
        m_policy.load_failed(refused(), m_now);
        EXPECT_EQ(m_actions.take(), (std::vector<std::string>{"error page", "timer " + std::to_string(pause) + " s"}));
        EXPECT_NE(m_actions.last_html.find("Trying again in " + std::to_string(pause) + " s"), std::string::npos);
        EXPECT_TRUE(m_policy.showing_error_page());
        // What a timer means depends on the state: on the error page it ends the pause and loads
        // again, during a load it means the load has stalled. The 30 s timer set here is that
        // watch on the new load.
        m_policy.on_timer(m_now);
        EXPECT_EQ(m_actions.take(), (std::vector<std::string>{"load " + page, "timer 30 s"}));
        // The load starts but never finishes, so the next failure in the loop takes the following,
        // longer pause.
        m_policy.load_started(page, m_now);
        m_actions.take();
    }
    m_policy.load_failed(refused(), m_now);
    m_actions.take();
    // The ninth failure left the policy waiting out another 30 s pause. No on_timer() comes, and
    // the load starts all the same.
    m_policy.network_available(m_now);
    EXPECT_EQ(m_actions.take(), (std::vector<std::string>{"load " + page, "timer 30 s"}));

    // A load that finishes starts the pauses again from 1 s; the network
    // coming back then changes nothing.
    m_policy.load_started(page, m_now);
    m_policy.load_finished(m_now);
    m_actions.take();
    m_policy.network_available(m_now);
    EXPECT_TRUE(m_actions.take().empty());
    EXPECT_EQ(m_policy.next_pause(), 1s);
}

TEST_F(PageRecoveryTest, ALoadWithoutProgressForThirtySecondsShowsTheErrorPage) {
    m_policy.load_started(page, m_now);
    EXPECT_EQ(m_actions.take(), (std::vector<std::string>{"timer 30 s"}));
    m_policy.load_progressed(m_now + 20s);  // progress starts the 30 s again
    EXPECT_EQ(m_actions.take(), (std::vector<std::string>{"timer 30 s"}));
    // 50 s is 20 s + 30 s: counted from the last progress, not from the start of the load.
    m_policy.on_timer(m_now + 50s);
    EXPECT_EQ(m_actions.take(), (std::vector<std::string>{"error page", "timer 1 s"}));
    EXPECT_NE(m_actions.last_html.find("Tarnwick got no answer from its service."), std::string::npos);
}

TEST_F(PageRecoveryTest, WhatIsNotAFailureOfThePageChangesNothing) {
    loaded();
    m_policy.load_failed({.kind = FailureKind::cancelled, .url = page}, m_now);
    // The error page has an address of its own. Its start must not set the 30 s timer and its
    // failure must not bring up another error page, or the policy would be reacting to its own
    // page.
    m_policy.load_started(error_page_url, m_now);
    m_policy.load_failed({.kind = FailureKind::other, .url = std::string(error_page_url)}, m_now);
    // No load is running and no retry is pending, so a late timer does nothing.
    m_policy.on_timer(m_now);
    EXPECT_TRUE(m_actions.take().empty());
}

TEST_F(PageRecoveryTest, TheReloadGoesToThePagesLastDocument) {
    const std::string deeper = page + "dashboard?tab=alerts";
    m_policy.load_started(deeper, m_now);
    m_policy.load_committed(deeper, m_now);
    m_policy.load_finished(m_now);
    m_actions.take();
    m_policy.process_terminated("the web process crashed", m_now);
    // The address is that of the load that finished, with its path and query, not the page_url the
    // policy was built with.
    EXPECT_EQ(m_actions.take().front(), "load " + deeper);
}

TEST(ErrorPage, SaysWhatFailedInPlainWords) {
    // hosted picks between the service and the page's server in the wording, and for an
    // unreachable page also the advice that follows.
    struct Case {
        LoadFailure failure;
        bool hosted;
        const char* words;
    };
    const Case cases[] = {
        {{.kind = FailureKind::unreachable}, true, "Tarnwick can't reach its service. Check the internet connection."},
        {{.kind = FailureKind::unreachable},
         false,
         "Tarnwick can't reach the page's server. Check that it is running."},
        {{.kind = FailureKind::tls}, true, "Tarnwick can't open a secure connection to its service."},
        {{.kind = FailureKind::http_status, .http_status = 503},
         true,
         "Tarnwick got an error from its service (HTTP status 503)."},
        {{.kind = FailureKind::stalled}, false, "Tarnwick got no answer from the page's server."},
        {{.kind = FailureKind::other}, true, "Tarnwick can't load its page."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure_words(c.failure, {.product_name = "Tarnwick", .hosted = c.hosted}), c.words);
    }
}

TEST(ErrorPage, ShowsTheAddressAndTheEnginesWordsEscapedAndCanFetchNothing) {
    // The address holds the five characters that HTML escaping replaces: &, <, >, the double and
    // the single quote. Copied as they are, its quote and bracket could end an attribute and open
    // a script element.
    const LoadFailure failure{.kind = FailureKind::unreachable,
                              .url = "https://app.example/?q=\"><script>alert(1)</script>&x='y'",
                              .detail = "Error resolving \"app.example\": <Name or service not known>"};
    const std::string html = error_page_html(failure, {.product_name = "Tarnwick", .hosted = true}, 4s);
    EXPECT_NE(html.find("<h1>Tarnwick can&#39;t reach its service. Check the internet connection.</h1>"),
              std::string::npos);
    EXPECT_NE(html.find("https://app.example/?q=&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;&amp;x=&#39;y&#39;"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("Error resolving &quot;app.example&quot;: &lt;Name or service not known&gt;"),
              std::string::npos);
    // Finding the escaped copy above does not rule out a raw one elsewhere in the page, so its
    // absence is checked too.
    EXPECT_EQ(html.find("<script>alert"), std::string::npos);
    EXPECT_NE(html.find("Trying again in 4 s"), std::string::npos);
    EXPECT_NE(html.find(">Try again</button>"), std::string::npos);
    // The page's content policy starts from nothing allowed. The match ends at the semicolon, so
    // directives that permit single things may follow it.
    EXPECT_NE(html.find("content=\"default-src 'none';"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::host::recovery
