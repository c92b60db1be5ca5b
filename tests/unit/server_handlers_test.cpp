// The route handlers called directly, without a socket: the request goes in
// with its body already decoded, the answer and the page events come out.

#include "server/handlers/login.hpp"
#include "server/handlers/stream_deck_routes.hpp"

#include "core/log.hpp"
#include "embedded_config.hpp"
#include "host/context.hpp"
#include "host/headless/headless_app.hpp"
#include "server/routes.hpp"
#include "server/shared_app_handle.hpp"
#include "stream_deck/service.hpp"

#include "support/capture_log.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace tarnwick::server {
namespace {

using host::headless::EmittedEvent;
using host::headless::HeadlessApp;
using namespace std::chrono_literals;

// Tests make variants of this text by replacing parts of it: "skip_alert" and "\"column\":1" are
// searched for and ten characters cut at the match. If either part is dropped or respelled, find
// returns npos and replace throws, so change the tests along with the literal.
constexpr const char* key_down =
    R"({"action":"com.quenfall.tarnwick.skip_alert","context":"c1","device":"d1","event":"keyDown",)"
    R"("payload":{"coordinates":{"column":1,"row":0},"isInMultiAction":false,"settings":{}}})";

// The default Content-Type suits the connect route, which insists on JSON; pass an empty string to
// send no such header at all. Version 11 means HTTP/1.1. prepare_payload runs last because it
// derives the length header from the body it finds.
Request make_request(http::verb method, const std::string& target, std::string body = {},
                     const std::string& content_type = "application/json") {
    Request req{method, target, 11};
    if (!content_type.empty()) req.set(http::field::content_type, content_type);
    req.body() = std::move(body);
    req.prepare_payload();
    return req;
}

// Parsing throws on a body that is not JSON, which fails the calling test. Comparing parsed
// objects ignores the order of their keys; tests that care about order compare the text instead.
json::value body_json(const Response& res) { return json::parse(res.body()); }

// Fields a browser adds, in the order it adds them.
using Fields = std::vector<std::pair<http::field, std::string>>;

// insert keeps an earlier field of the same name, where set would replace it. The cases that send
// Sec-Fetch-Mode or Sec-Fetch-Site twice depend on this.
Request with_fields(Request req, const Fields& fields) {
    for (const auto& [name, value] : fields) req.insert(name, value);
    return req;
}

// Keeps the log's order and returns whole lines, so comparing the result with a full list checks
// the number of matches as well as their text.
std::vector<std::string> containing(const std::vector<std::string>& lines, std::string_view part) {
    std::vector<std::string> found;
    for (const auto& line : lines)
        if (line.find(part) != std::string::npos) found.push_back(line);
    return found;
}

// Gives each test a headless app with a window called "main", the shared data the handlers read,
// and a log capture. gtest builds a new object for every test, so recorded events, filled queues
// and log limits don't carry over from one to the next.
class Handlers : public ::testing::Test {
protected:
    // A failed ASSERT in here makes gtest skip the test body, so tests may use the members
    // unchecked. The capture starts last, which keeps anything logged while the app is built out
    // of lines(); tests that expect an empty or exact log need that order.
    void SetUp() override {
        auto ctx = host::make_context(config::embedded_config());
        ASSERT_TRUE(ctx.has_value()) << ctx.error().message;
        m_app = HeadlessApp::with_window(std::move(*ctx));
        m_data = make_app_data(SharedAppHandle(m_app->handle()), std::make_shared<LogLimits>());
        m_log.emplace("trace");
    }
    // Ends the capture before the app and its data are destroyed, so their shutdown is not
    // recorded.
    void TearDown() override { m_log.reset(); }

    // Valid between SetUp and TearDown, while the optional holds a capture.
    std::vector<std::string> lines() const { return m_log->lines(); }

    // Runs the login route and returns the answer and what went to stderr.
    std::pair<Response, std::string> login(const std::string& target, const Fields& fields = {}) {
        ::testing::internal::CaptureStderr();
        // The two empty braces are the body and the content type, so the request carries neither,
        // like a browser's plain GET.
        Response res = handlers::handle(with_fields(make_request(http::verb::get, target, {}, {}), fields), m_data);
        // Fetching the text also ends the capture. gtest allows one stderr capture at a time, so
        // without this a second login in the same test would abort.
        return {std::move(res), ::testing::internal::GetCapturedStderr()};
    }

    // Declared first and so destroyed last: m_data holds a handle to this app.
    std::unique_ptr<HeadlessApp> m_app;
    AppData m_data;
    // Optional so that capturing can begin at the end of SetUp and stop in TearDown instead of
    // following the object's lifetime.
    std::optional<tarnwick::testing::LogCapture> m_log;
};

// Splitting comes before decoding: pairs are cut at "&", then at the first "=", and then both
// halves are decoded. So "a%20b+c" gives "a b c", empty pairs are skipped, and "Token" is a
// different key from "token".
TEST(LoginQuery, ReadsTheFormUrlencodedWay) {
    const std::pair<const char*, const char*> tokens[] = {
        {"token=abc", "abc"},
        {"token=a%20b+c", "a b c"},
        {"foo=1&token=abc", "abc"},
        {"token=", ""},
        {"&&token=x&", "x"},
        {"tok%65n=x", "x"},                           // the key is decoded too
        {"token=a=b", "a=b"},                         // split at the first "="
        {"token=%zz%4", "%zz%4"},                     // not escapes: kept as written
        {"token=%C3%A9%ff", "\xc3\xa9\xef\xbf\xbd"},  // bytes that are not UTF-8 become U+FFFD
        {"Token=1&token=2", "2"},
    };
    for (const auto& [query, token] : tokens) {
        auto read = handlers::read_login_query(query);
        // ASSERT rather than EXPECT, because the next line reads the value, which a failed result
        // does not have.
        ASSERT_TRUE(read.has_value()) << query << ": " << read.error();
        EXPECT_EQ(read->token, token) << query;
    }
    // A bare "token" counts differently depending on what came before. On its own it supplies no
    // value and the field stays missing; after "token=x" it is a second occurrence and the query
    // is refused as a duplicate.
    const std::pair<const char*, const char*> errors[] = {
        {"", "missing field `token`"},
        {"token", "missing field `token`"},  // no "=": no value at all, not an empty one
        {"foo=1&token&bar=2", "missing field `token`"},
        {"foo=1", "missing field `token`"},
        {"tokens=1", "missing field `token`"},
        {"token=x&token=y", "duplicate field `token`"},
        {"token=x&token", "duplicate field `token`"},
    };
    for (const auto& [query, reason] : errors) {
        auto read = handlers::read_login_query(query);
        ASSERT_FALSE(read.has_value()) << query;
        EXPECT_EQ(read.error(), reason) << query;
    }
}

// Checks the pages by fragments, so the markup around them can change freely. The loop covers what
// both share; the checks after it cover the accent colour, the image and the texts that tell them
// apart.
TEST(LoginPages, CarryTheirStructureTextsAndColours) {
    const std::string& ok = handlers::login_success_page();
    const std::string& bad = handlers::login_error_page();
    for (const std::string* page : {&ok, &bad}) {
        EXPECT_TRUE(page->starts_with("<html>"));
        EXPECT_EQ(page->find("<!DOCTYPE"), std::string::npos);
        EXPECT_EQ(page->find("<title"), std::string::npos);
        for (const char* part : {"display: flex", "height: 100vh", "margin: 0", "font-family: Arial, sans-serif",
                                 "background-color: #121212", "color: #e0e0e0", "<div class=\"container\">",
                                 "text-align: center", "background-color: #1e1e1e", "padding: 20px",
                                 "border-radius: 10px", "box-shadow: 0 0 10px rgba(0, 0, 0, 0.5)"})
            EXPECT_NE(page->find(part), std::string::npos) << part;
    }
    EXPECT_NE(ok.find("color: #bb86fc"), std::string::npos);
    EXPECT_NE(ok.find("alt=\"FrankerFaceZ\" width=\"100\" height=\"100\""), std::string::npos);
    // Compares positions to fix the order image, heading, paragraph. A missing part is found at
    // npos, the largest value, so a missing image or heading fails where it stands on the left.
    EXPECT_LT(ok.find("<img"), ok.find("<h1>Login successful</h1>"));
    EXPECT_LT(ok.find("<h1>Login successful</h1>"), ok.find("<p>You can close this window</p>"));
    EXPECT_NE(bad.find("color: #ff6b6b"), std::string::npos);
    // The line break and the six spaces are part of the match, so reindenting the error page
    // breaks this check.
    EXPECT_NE(
        bad.find("<h1>Error</h1>\n      <p>An error occurred during the login process. Please try again later.</p>"),
        std::string::npos);
    EXPECT_EQ(bad.find("<img"), std::string::npos);
}

// The token reaches the page decoded, as a plain JSON string. Comparing the whole event list also
// shows that it was sent once, and the empty log, captured at trace level, that the token was not
// written there.
TEST_F(Handlers, LoginHandsTheTokenToThePage) {
    auto [res, err] = login("/login?token=a%20b+c");
    EXPECT_EQ(res.result(), http::status::ok);
    EXPECT_EQ(res[http::field::content_type], "text/html; charset=utf-8");
    EXPECT_EQ(res.body(), handlers::login_success_page());
    EXPECT_EQ(err, "");
    EXPECT_EQ(m_app->events(), (std::vector<EmittedEvent>{{"auth:login", json::string("a b c"), "main", "main"}}));
    EXPECT_TRUE(lines().empty());
}

// All three targets get the same page; the reason goes to stderr alone. No event may be sent, not
// even with the first of two tokens.
TEST_F(Handlers, LoginWithoutAUsableTokenIsA400) {
    const std::pair<const char*, const char*> cases[] = {
        {"/login", "missing field `token`"},
        {"/login?", "missing field `token`"},
        {"/login?token=secret1&token=secret2", "duplicate field `token`"},
    };
    for (const auto& [target, reason] : cases) {
        auto [res, err] = login(target);
        EXPECT_EQ(res.result(), http::status::bad_request) << target;
        EXPECT_EQ(res[http::field::content_type], "text/html; charset=utf-8");
        EXPECT_EQ(res.body(), handlers::login_error_page());
        EXPECT_EQ(err, std::string("Error: Failed to parse query parameters. Details: ") + reason + "\n");
        // The duplicate case carries two token values. The message has to name the field without
        // quoting either of them.
        EXPECT_EQ(err.find("secret"), std::string::npos);
    }
    EXPECT_TRUE(m_app->events().empty());
}

// A valid token that cannot be delivered is answered with the error page and status 500, unlike
// the 400 for a bad query. The details on stderr tell a full queue from a missing window.
TEST_F(Handlers, LoginThatCannotReachThePageIsA500) {
    const std::string prefix =
        "Error: Failed to emit login event. This may prevent the client from receiving the login token. Details: ";
    // Leaves the window open but with no room in its queue, so the look-up succeeds and the
    // sending fails. The window is closed afterwards to reach the other failure, where the look-up
    // itself finds nothing.
    m_app->fill_queue("main");
    auto [failed, failed_err] = login("/login?token=secret");
    EXPECT_EQ(failed.result(), http::status::internal_server_error);
    EXPECT_EQ(failed.body(), handlers::login_error_page());
    EXPECT_EQ(failed_err, prefix + "Failed to emit event: window `main` has 4096 events waiting for its page\n");

    m_app->close_window("main");
    auto [gone, gone_err] = login("/login?token=secret");
    EXPECT_EQ(gone.result(), http::status::internal_server_error);
    EXPECT_EQ(gone_err, prefix + "Failed to get main window\n");
    EXPECT_TRUE(m_app->events().empty());
}

// Without Fetch Metadata the sign-in is accepted. Once some is present, the mode must be a single
// "navigate" and the destination "document"; one without the other is refused. The site does not
// decide it, since the real redirect arrives as "cross-site" too.
TEST_F(Handlers, SignInIsHandedOverOnlyForATopLevelNavigation) {
    using F = http::field;
    struct Case {
        const char* what;
        Fields fields;
        bool delivered;
    };
    const Case cases[] = {
        {"a browser without Fetch Metadata, or curl", {}, true},
        {"the sign-in site's redirect",
         {{F::sec_fetch_site, "cross-site"},
          {F::sec_fetch_mode, "navigate"},
          {F::sec_fetch_dest, "document"},
          {F::sec_fetch_user, "?1"}},
         true},
        {"typed into the address bar",
         {{F::sec_fetch_site, "none"}, {F::sec_fetch_mode, "navigate"}, {F::sec_fetch_dest, "document"}},
         true},
        {"an image on another site",
         {{F::sec_fetch_site, "cross-site"}, {F::sec_fetch_mode, "no-cors"}, {F::sec_fetch_dest, "image"}},
         false},
        {"a script's fetch",
         {{F::sec_fetch_site, "cross-site"}, {F::sec_fetch_mode, "cors"}, {F::sec_fetch_dest, "empty"}},
         false},
        {"a frame",
         {{F::sec_fetch_site, "cross-site"}, {F::sec_fetch_mode, "navigate"}, {F::sec_fetch_dest, "iframe"}},
         false},
        {"a script tag", {{F::sec_fetch_mode, "no-cors"}, {F::sec_fetch_dest, "script"}}, false},
        {"metadata without mode and destination", {{F::sec_fetch_site, "cross-site"}}, false},
        {"a navigation of no named destination", {{F::sec_fetch_mode, "navigate"}}, false},
        {"two modes",
         {{F::sec_fetch_mode, "navigate"}, {F::sec_fetch_mode, "cors"}, {F::sec_fetch_dest, "document"}},
         false},
    };
    std::vector<EmittedEvent> expected;
    int n = 0;
    for (const auto& c : cases) {
        // Each case has its own token, t1 to t10, so the event list shows exactly which ones got
        // through. The first three are delivered, and a refused token turning up would be
        // recognisable.
        const std::string token = "t" + std::to_string(++n);
        auto [res, err] = login("/login?token=" + token, c.fields);
        EXPECT_EQ(res.result(), c.delivered ? http::status::ok : http::status::bad_request) << c.what;
        EXPECT_EQ(res.body(), c.delivered ? handlers::login_success_page() : handlers::login_error_page()) << c.what;
        // Refusals go to the log and not to stderr, which is kept for query and delivery errors.
        EXPECT_EQ(err, "") << c.what;
        if (c.delivered) expected.push_back({"auth:login", json::string(token), "main", "main"});
    }
    // The seven refusals follow each other within a second, so the log checked next holds just the
    // first of them, the image.
    EXPECT_EQ(m_app->events(), expected);
    // A flood of refusals writes one line a second.
    EXPECT_EQ(lines(), std::vector<std::string>{"warn tarnwick::server::handlers::login Refused a sign-in that was not "
                                                "a top-level navigation (Sec-Fetch-Site: \"cross-site\", "
                                                "Sec-Fetch-Mode: \"no-cors\", Sec-Fetch-Dest: \"image\")"});
}

// A prefetch can look exactly like a typed address, so the navigation check alone would let it
// pass; the purpose has to be examined separately. Both header names count. The value is read as a
// list, without regard to case and with parameters ignored: "x-other, Prefetch;anonymous" contains
// the entry "prefetch".
TEST_F(Handlers, APrefetchSignsNobodyIn) {
    // What a page's speculation rules make the browser send: the Fetch
    // Metadata of an address typed by the user, and the purpose.
    const std::vector<std::pair<std::string, std::string>> navigation = {
        {"Sec-Fetch-Site", "none"}, {"Sec-Fetch-Mode", "navigate"}, {"Sec-Fetch-Dest", "document"}};
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> fields;
    };
    const Case cases[] = {
        {"a prefetch", {{"Sec-Purpose", "prefetch"}}},
        {"a prerender", {{"Sec-Purpose", "prefetch;prerender"}}},
        {"an older browser's prefetch", {{"Purpose", "prefetch"}}},
        {"Purpose as a list", {{"purpose", "x-other, Prefetch;anonymous"}}},
        {"Sec-Purpose without any Fetch Metadata", {}},
    };
    for (const auto& c : cases) {
        Request req = make_request(http::verb::get, "/login?token=ATTACKER", {}, {});
        // An empty list marks the case without Fetch Metadata. It gets Sec-Purpose alone, which
        // shows that the purpose is checked even when the navigation check has nothing to look at.
        if (c.fields.empty()) {
            req.insert("Sec-Purpose", "prefetch");
        } else {
            for (const auto& [name, value] : navigation) req.insert(name, value);
            for (const auto& [name, value] : c.fields) req.insert(name, value);
        }
        ::testing::internal::CaptureStderr();
        const Response res = handlers::handle(req, m_data);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.what;
        EXPECT_EQ(res.result(), http::status::bad_request) << c.what;
        EXPECT_EQ(res.body(), handlers::login_error_page()) << c.what;
    }
    // Checked before the accepted request below, which does send an event.
    EXPECT_TRUE(m_app->events().empty());
    EXPECT_EQ(lines(), std::vector<std::string>{"warn tarnwick::server::handlers::login Refused a sign-in that was a "
                                                "prefetch (Sec-Fetch-Site: \"none\", Sec-Fetch-Mode: \"navigate\", "
                                                "Sec-Fetch-Dest: \"document\", Sec-Purpose: \"prefetch\")"});

    // A Purpose of another kind is no prefetch.
    Request other = make_request(http::verb::get, "/login?token=mine", {}, {});
    for (const auto& [name, value] : navigation) other.insert(name, value);
    // Starts with "prefetch" but is a different word, so entries must be compared whole and not by
    // their beginning.
    other.insert("Purpose", "prefetched-not");
    EXPECT_EQ(handlers::handle(other, m_data).result(), http::status::ok);
}

// Two headers decide. An Origin of whatever value means refusal, even empty, "null" or the
// server's own address, and so does a Sec-Fetch-Site other than "none". Sec-Fetch-Mode does not
// count here, because Node's fetch sends "cors" without being a web page.
TEST_F(Handlers, PluginRoutesRefuseRequestsFromWebPages) {
    using F = http::field;
    struct Case {
        const char* what;
        Fields fields;
        bool refused;
    };
    const Case cases[] = {
        {"the plug-in", {}, false},
        {"Node's fetch", {{F::sec_fetch_mode, "cors"}}, false},
        {"a user's own request", {{F::sec_fetch_site, "none"}, {F::sec_fetch_mode, "navigate"}}, false},
        {"a page's no-cors POST", {{F::origin, "https://evil.example"}}, true},
        {"a sandboxed page", {{F::origin, "null"}}, true},
        {"an empty Origin", {{F::origin, ""}}, true},
        {"our own address as Origin", {{F::origin, "http://127.0.0.1:6969"}}, true},
        {"a cross-site form", {{F::sec_fetch_site, "cross-site"}, {F::sec_fetch_mode, "navigate"}}, true},
        {"a same-site page", {{F::sec_fetch_site, "same-site"}}, true},
        {"a same-origin page", {{F::sec_fetch_site, "same-origin"}}, true},
        {"two sites", {{F::sec_fetch_site, "none"}, {F::sec_fetch_site, "cross-site"}}, true},
    };
    std::size_t passed = 0;
    for (const auto& c : cases) {
        // Both routes go through dispatch with bodies they would accept, so a 403 can only come
        // from the headers and a 200 shows that the request was handled in full.
        const Response answers[] = {
            dispatch(
                with_fields(make_request(http::verb::post, "/streamdeck/connect", R"({"port":"1","plugin_id":"p"})"),
                            c.fields),
                m_data),
            dispatch(
                with_fields(make_request(http::verb::post, "/streamdeck/events", key_down, "text/plain"), c.fields),
                m_data),
        };
        for (const Response& res : answers) {
            if (c.refused) {
                EXPECT_EQ(res.result(), http::status::forbidden) << c.what;
                EXPECT_EQ(res[http::field::content_type], "text/plain; charset=utf-8");
                EXPECT_EQ(res.body(), "Forbidden: requests from web pages are not accepted");
            } else {
                EXPECT_EQ(res.result(), http::status::ok) << c.what << ": " << res.body();
            }
        }
        // An accepted case produces two events, one for the connect and one for the key press.
        // With three accepted cases the total is six, and any event from a refused one would upset
        // the count.
        if (!c.refused) passed += 2;
        // The head checks the server runs before reading a body agree.
        EXPECT_EQ(handlers::events_head_check(
                      with_fields(make_request(http::verb::post, "/streamdeck/events"), c.fields), m_data)
                      .has_value(),
                  c.refused)
            << c.what;
    }
    EXPECT_EQ(m_app->events().size(), passed);
    // Accepted connects are logged as well, hence the filter. Of sixteen refused dispatches one
    // line is left, the first: both routes share the limit, so the refusal on /streamdeck/events
    // right after it is not logged.
    EXPECT_EQ(containing(lines(), "Refused"),
              std::vector<std::string>{"warn tarnwick::server::handlers::streamdeck Refused a request from a web page "
                                       "to /streamdeck/connect (Origin: \"https://evil.example\")"});
}

// Text that a client controls is quoted in error answers and in the log, so its length has to be
// bounded there. The cut keeps 256 bytes, then adds the closing quote, an ellipsis and the full
// size.
TEST_F(Handlers, LongValuesAreCutInAnswersAndLogLines) {
    const std::string huge(250'000, 'x');

    std::string event = key_down;
    // Turns the number into a string: the ten characters of "\"column\":1" give way to the same
    // key with 250000 letters in quotes. The parser then reports a wrong type and quotes the
    // value.
    event.replace(event.find(R"("column":1)"), 10, R"("column":")" + huge + "\"");
    Response res = handlers::streamdeck_event(make_request(http::verb::post, "/streamdeck/events", event), m_data);
    EXPECT_EQ(res.result(), http::status::bad_request);
    const std::string details(body_json(res).at("details").as_string());
    EXPECT_TRUE(details.starts_with("invalid type: string \"" + std::string(256, 'x') +
                                    "\"\xe2\x80\xa6[250000 bytes], expected u32 at line 1 column "))
        << details.substr(0, 400);
    // Bounds the whole answer: 256 kept letters plus the fixed wording fit well below 500 bytes.
    EXPECT_LT(res.body().size(), 500u);

    Response connect = handlers::streamdeck_connect(
        make_request(http::verb::post, "/streamdeck/connect", R"({"port":")" + huge + R"(","plugin_id":"p"})"), m_data);
    EXPECT_EQ(connect.result(), http::status::ok);

    const auto logged = lines();
    // Both entries are read by index below, so the count has to be certain first.
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0], "error tarnwick::server::handlers::streamdeck Error parsing StreamDeck payload: " + details);
    EXPECT_EQ(logged[1], "info tarnwick::server::handlers::streamdeck Received StreamDeck connect - port: Some(\"" +
                             std::string(256, 'x') + "\"\xe2\x80\xa6[250000 bytes]), plugin_id: Some(\"p\")");
    // The page still gets the whole value.
    EXPECT_EQ(m_app->events().at(0).payload.at("port"), json::string(huge));
}

// Parameters after ";" and outer blanks are dropped and case is ignored. What remains must be
// type/subtype with a type that is not empty and a subtype that is "json" or ends in "+json". So
// "application/json+xml" fails because the suffix is not at the end, and "/json" because the type
// is empty.
TEST(ContentType, JsonSubtypeOrSuffix) {
    const std::pair<const char*, bool> cases[] = {
        {"application/json", true},
        {"application/json; charset=utf-8", true},
        {"Application/JSON;charset=UTF-8", true},
        {"text/json", true},
        {"application/vnd.api+json", true},
        {"application/ld+json; profile=x", true},
        {" application/json ", true},
        {"", false},
        {"json", false},
        {"application/", false},
        {"/json", false},
        {"application/jsonx", false},
        {"application/json+xml", false},
        {"text/plain", false},
        {"application/x-www-form-urlencoded", false},
        {"application/js on", false},
    };
    for (const auto& [value, accepted] : cases) EXPECT_EQ(handlers::is_json_content_type(value), accepted) << value;
}

// Both fields are optional. An empty object is accepted, and the page then receives the two keys
// with null, while the log shows None.
TEST_F(Handlers, ConnectAnnouncesThePlugin) {
    Response res = handlers::streamdeck_connect(
        make_request(http::verb::post, "/streamdeck/connect", R"({"port":"28196","plugin_id":"abc"})"), m_data);
    EXPECT_EQ(res.result(), http::status::ok);
    EXPECT_EQ(res[http::field::content_type], "application/json");
    EXPECT_EQ(res.body(), R"({"status":"Connected"})");

    Response empty = handlers::streamdeck_connect(make_request(http::verb::post, "/streamdeck/connect", "{}"), m_data);
    EXPECT_EQ(empty.result(), http::status::ok);

    const auto events = m_app->events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event, "streamdeck:connect");
    // Compared as text to pin the order of the keys too, which comparing JSON values would not do.
    EXPECT_EQ(json::serialize(events[0].payload), R"({"port":"28196","plugin_id":"abc"})");
    EXPECT_EQ(events[0].source, std::optional<std::string>("main"));
    EXPECT_EQ(json::serialize(events[1].payload), R"({"port":null,"plugin_id":null})");
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "info tarnwick::server::handlers::streamdeck Received StreamDeck connect - port: "
                           "Some(\"28196\"), plugin_id: Some(\"abc\")",
                           "info tarnwick::server::handlers::streamdeck Received StreamDeck connect - port: None, "
                           "plugin_id: None"}));
}

// This route answers unreadable input in plain text, not JSON. The column is the last character of
// the offending value: in {"port":28196} the number fills columns 9 to 13, hence 13. A missing
// Content-Type is refused like a wrong one, even though the body "{}" is valid.
TEST_F(Handlers, ConnectRefusals) {
    struct Case {
        const char* body;
        const char* content_type;
        http::status status;
        const char* text;
    };
    const Case cases[] = {
        {R"({"port":28196})", "application/json", http::status::bad_request,
         "Json deserialize error: invalid type: integer `28196`, expected a string at line 1 column 13"},
        {"{}", "", http::status::bad_request, "Content type error"},
        {"{}", "text/plain", http::status::bad_request, "Content type error"},
    };
    for (const auto& c : cases) {
        Response res = dispatch(make_request(http::verb::post, "/streamdeck/connect", c.body, c.content_type), m_data);
        EXPECT_EQ(res.result(), c.status) << c.body;
        EXPECT_EQ(res[http::field::content_type], "text/plain; charset=utf-8");
        EXPECT_EQ(res.body(), c.text);
    }
    EXPECT_TRUE(m_app->events().empty());
    // Two answers for one limit of 2 MiB. When the length was declared the message can state it;
    // when the limit is passed while reading, the full size is unknown and only the limit is
    // named.
    EXPECT_EQ(handlers::connect_declared_too_large(3'000'000).body(),
              "JSON payload (3000000 bytes) is larger than allowed (limit: 2097152 bytes).");
    EXPECT_EQ(handlers::connect_too_large().body(), "JSON payload has exceeded limit (2097152 bytes).");
}

// The same two delivery failures as for the login, in the same order, but here the reason is
// returned to the plug-in as JSON rather than written to stderr.
TEST_F(Handlers, ConnectThatCannotReachThePageIsA500) {
    m_app->fill_queue("main");
    Response res = handlers::streamdeck_connect(make_request(http::verb::post, "/streamdeck/connect", "{}"), m_data);
    EXPECT_EQ(res.result(), http::status::internal_server_error);
    EXPECT_EQ(res.body(), R"({"error":"Failed to emit event: window `main` has 4096 events waiting for its page"})");
    m_app->close_window("main");
    res = handlers::streamdeck_connect(make_request(http::verb::post, "/streamdeck/connect", "{}"), m_data);
    EXPECT_EQ(res.body(), R"({"error":"Failed to get main window"})");
}

// The handler accepts the payload directly or wrapped once in a JSON string, with whitespace
// around it, and needs no Content-Type. The page gets the short name:
// "com.quenfall.tarnwick.skip_alert" arrives as "skip_alert".
TEST_F(Handlers, EventsRelayTheKeyAction) {
    json::string wrapped(key_down);  // the payload's text, once more as a JSON string
    const std::string bodies[] = {key_down, json::serialize(wrapped), " \r\n\t" + json::serialize(wrapped) + "\n"};
    for (const auto& body : bodies) {
        Response res =
            handlers::streamdeck_event(make_request(http::verb::post, "/streamdeck/events", body, ""), m_data);
        EXPECT_EQ(res.result(), http::status::ok) << body;
        EXPECT_EQ(res.body(), R"({"status":"OK"})");
        EXPECT_EQ(res[http::field::content_type], "application/json");
    }
    const auto events = m_app->events();
    ASSERT_EQ(events.size(), 3u);
    for (const auto& e : events)
        EXPECT_EQ(e, (EmittedEvent{"streamdeck:event", json::object{{"action", "skip_alert"}}, "main", "main"}));
}

// The positions refer to the text being parsed. The object without "context" is 45 characters long
// and the gap is noticed at its closing brace. The wrapped string is unpacked first, so column 5
// is the end of the inner "abc" with its quotes. Bytes that are not UTF-8 are refused before any
// JSON is read and so have no position.
TEST_F(Handlers, EventsThatCannotBeReadAreA400) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {R"({"action":"com.quenfall.tarnwick.skip_alert"})", "missing field `context` at line 1 column 45"},
        {R"("\"abc\"")", "invalid type: string \"abc\", expected struct StreamDeckPayload at line 1 column 5"},
        {"\xff\xfe", "Failed to parse body as UTF-8"},
    };
    for (const auto& [body, details] : cases) {
        Response res =
            handlers::streamdeck_event(make_request(http::verb::post, "/streamdeck/events", body, ""), m_data);
        EXPECT_EQ(res.result(), http::status::bad_request);
        EXPECT_EQ(body_json(res), (json::object{{"error", "Invalid payload"}, {"details", details}}));
    }
    EXPECT_TRUE(m_app->events().empty());
    // The first entry belongs to the first case, the empty body, and carries the same reason as
    // the answer.
    EXPECT_EQ(lines()[0],
              "error tarnwick::server::handlers::streamdeck Error parsing StreamDeck payload: "
              "EOF while parsing a value at line 1 column 0");
}

TEST_F(Handlers, EventsWithAnUnknownActionStillAnswerOk) {
    std::string body = key_down;
    // Replaces just the last part of the name and keeps the prefix, so the payload still parses
    // and the action itself is what is not recognised. That is answered with 200, and the page
    // hears nothing.
    body.replace(body.find("skip_alert"), 10, "launch_rockets");
    Response res = handlers::streamdeck_event(make_request(http::verb::post, "/streamdeck/events", body, ""), m_data);
    EXPECT_EQ(res.result(), http::status::ok);
    EXPECT_TRUE(m_app->events().empty());
}

TEST_F(Handlers, EventsWithoutTheirDataAreA500) {
    // Holds the app handle but no StreamDeck; no_handle below is the reverse. With one piece
    // absent at a time, each answer can be tied to its cause.
    AppData no_stream_deck;
    no_stream_deck.add(SharedAppHandle(m_app->handle()));
    Response res =
        handlers::streamdeck_event(make_request(http::verb::post, "/streamdeck/events", key_down), no_stream_deck);
    EXPECT_EQ(res.result(), http::status::internal_server_error);
    EXPECT_EQ(res.body(), R"({"error":"StreamDeck not initialized"})");
    EXPECT_EQ(lines(), std::vector<std::string>{
                           "warn tarnwick::server::handlers::streamdeck StreamDeck data not found in app state"});

    AppData no_handle;
    no_handle.add(stream_deck::StreamDeck{});
    res = handlers::streamdeck_event(make_request(http::verb::post, "/streamdeck/events", key_down), no_handle);
    EXPECT_EQ(res.body(), R"({"error":"Failed to get app handle"})");
    EXPECT_TRUE(m_app->events().empty());
}

// A runtime whose window look-up throws, which poisons the shared lock.
class ThrowingRuntime final : public host::AppRuntime {
public:
    // Wraps the real app's handle so that context() has something valid to return; the other
    // members do nothing or report failure.
    explicit ThrowingRuntime(host::AppHandle inner) : m_inner(std::move(inner)) {}
    // The throw has to come from the window look-up, because emit_to_main_window makes that call
    // while the shared handle is locked.
    std::shared_ptr<host::Window> get_window(std::string_view) const override { throw std::runtime_error("lost"); }
    std::vector<std::shared_ptr<host::Window>> windows() const override { return {}; }
    Status emit_all(std::string_view, json::value) override { return {}; }
    void listen(std::string, std::function<void(const json::value&)>) override {}
    void deliver_page_event(std::string, json::value, const std::string&) override {}
    Result<std::filesystem::path> resource_dir() const override { return fail("none"); }
    const host::Context& context() const override { return m_inner.context(); }
    void exit(int) override {}

private:
    host::AppHandle m_inner;
};

// The steps build on each other: the handle is available, one throw poisons it, and from then on
// the look-ups fail quietly. The runtime would throw on every window look-up, so the ordinary
// errors at the end also show that it is no longer asked.
TEST_F(Handlers, PoisonedHandleCountsAsUnavailable) {
    // The data gets a copy of this object, yet poisoning through the data is visible here
    // afterwards, since copies share one state.
    SharedAppHandle shared(host::AppHandle(std::make_shared<ThrowingRuntime>(m_app->handle())));
    AppData data = make_app_data(shared, std::make_shared<LogLimits>());
    EXPECT_TRUE(get_app_handle(data).has_value());
    EXPECT_THROW((void)emit_to_main_window(data, "auth:login", "x"), std::runtime_error);
    EXPECT_TRUE(shared.poisoned());

    EXPECT_FALSE(get_app_handle(data).has_value());
    EXPECT_EQ(emit_to_main_window(data, "auth:login", "x"), std::unexpected(std::string("Failed to get main window")));
    Response res = handlers::streamdeck_event(make_request(http::verb::post, "/streamdeck/events", key_down), data);
    EXPECT_EQ(res.result(), http::status::internal_server_error);
    EXPECT_EQ(res.body(), R"({"error":"Failed to get app handle"})");
}

// The path must match exactly, including case and trailing slash, with the query left out:
// "/login?token=x" finds "/login". HEAD is not served by the GET route, and a known path with the
// wrong method counts as not found.
TEST(RouteTable, MatchesMethodAndExactPath) {
    const auto table = route_table();
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].name, "handle");
    EXPECT_EQ(table[1].name, "streamdeck_connect");
    EXPECT_EQ(table[2].name, "streamdeck_event");

    // Compares addresses, so route_table() must hand out a view of the same entries that
    // find_route searches. A copied table would fail here even with equal contents.
    EXPECT_EQ(find_route(http::verb::get, "/login?token=x"), &table[0]);
    EXPECT_EQ(find_route(http::verb::post, "/streamdeck/connect"), &table[1]);
    EXPECT_EQ(find_route(http::verb::post, "/streamdeck/events"), &table[2]);
    for (auto [method, target] : {std::pair{http::verb::post, "/login"},
                                  {http::verb::head, "/login"},
                                  {http::verb::get, "/login/"},
                                  {http::verb::get, "/LOGIN"},
                                  {http::verb::get, "/streamdeck/events"},
                                  {http::verb::post, "/streamdeck/events/"},
                                  {http::verb::post, "/streamdeck"},
                                  {http::verb::get, "/"}})
        EXPECT_EQ(find_route(method, target), nullptr) << target;

    // Empty data is enough, because without a matching route no handler runs. The 404 has neither
    // a body nor a Content-Type.
    AppData data;
    Response res = dispatch(make_request(http::verb::post, "/login"), data);
    EXPECT_EQ(res.result(), http::status::not_found);
    EXPECT_EQ(res.body(), "");
    EXPECT_EQ(res.count(http::field::content_type), 0u);
}

}  // namespace
}  // namespace tarnwick::server
