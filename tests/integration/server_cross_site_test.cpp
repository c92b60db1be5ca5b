// What a web page in the user's browser can make the local endpoint do: it
// cannot press the streamer's keys or announce a plug-in, and it cannot
// sign the user in except by a top-level navigation. The plug-in's own
// client, Node's fetch, still gets through.

#include "server/server.hpp"

#include "http_fixture.hpp"

namespace tarnwick::server {
namespace {

using namespace http_test;

constexpr std::string_view mute_alerts =
    R"({"action":"com.quenfall.tarnwick.mute_alerts","context":"c","device":"d","event":"keyDown",)"
    R"("payload":{"coordinates":{"column":0,"row":0},"isInMultiAction":false,"settings":{}}})";

TEST_F(HttpServer, APageCannotPressKeysWithASimpleCrossSitePost) {
    // What a page's fetch(..., {mode: "no-cors"}) sends.
    const std::string refused = "403\nForbidden: requests from web pages are not accepted";
    EXPECT_EQ(curl("-H 'Origin: https://evil.example' -H 'Content-Type: text/plain' --data '" +
                   std::string(mute_alerts) + "' " + url("/streamdeck/events")),
              refused);
    EXPECT_EQ(curl("-H 'Origin: https://evil.example' -H 'Content-Type: application/json' --data "
                   "'{\"port\":\"1\",\"plugin_id\":\"evil\"}' " +
                   url("/streamdeck/connect")),
              refused);
    // A browser that sends Fetch Metadata but no Origin (a form's GET turned
    // POST by a redirect, say) is refused just the same.
    EXPECT_EQ(curl("-H 'Sec-Fetch-Site: cross-site' -H 'Sec-Fetch-Mode: navigate' --data '" + std::string(mute_alerts) +
                   "' " + url("/streamdeck/events")),
              refused);
    EXPECT_TRUE(m_app->events().empty());

    // The plug-in's request, without either field, still works.
    EXPECT_EQ(curl("--data '" + std::string(mute_alerts) + "' " + url("/streamdeck/events")),
              "200\n{\"status\":\"OK\"}");
    EXPECT_TRUE(m_app->wait_for_event("streamdeck:event", 2s).has_value());
}

TEST_F(HttpServer, NodesFetchAsThePluginUsesItGetsThrough) {
    if (run("node --version >/dev/null 2>&1").status != 0) GTEST_SKIP() << "node is not installed";
    // Node's fetch adds Sec-Fetch-Mode: cors, and neither Origin nor
    // Sec-Fetch-Site.
    const std::string script =
        "const [url, type, body] = process.argv.slice(1);"
        "const r = await fetch(url, {method: \"POST\", headers: {\"Content-Type\": type}, body});"
        "console.log(r.status + \" \" + await r.text());";
    auto node = [&](std::string_view path, std::string_view type, std::string_view body) {
        return run("node --input-type=module -e '" + script + "' '" + url(path) + "' '" + std::string(type) + "' '" +
                   std::string(body) + "' 2>&1")
            .output;
    };
    EXPECT_EQ(node("/streamdeck/connect", "application/json", R"({"port":"28196","plugin_id":"node"})"),
              "200 {\"status\":\"Connected\"}\n");
    EXPECT_EQ(node("/streamdeck/events", "application/json", mute_alerts), "200 {\"status\":\"OK\"}\n");
    EXPECT_TRUE(m_app->wait_for_event("streamdeck:connect", 2s).has_value());
    EXPECT_TRUE(m_app->wait_for_event("streamdeck:event", 2s).has_value());
}

TEST_F(HttpServer, ASignInIsHandedOverOnlyForATopLevelNavigation) {
    // A page elsewhere loading the address as an image, or fetching it.
    for (const std::string fields : {"-H 'Sec-Fetch-Site: cross-site' -H 'Sec-Fetch-Mode: no-cors' "
                                     "-H 'Sec-Fetch-Dest: image'",
                                     "-H 'Sec-Fetch-Site: cross-site' -H 'Sec-Fetch-Mode: cors' "
                                     "-H 'Sec-Fetch-Dest: empty' -H 'Origin: https://evil.example'"}) {
        const std::string answer = curl(fields + " '" + url("/login?token=ATTACKER") + "'");
        EXPECT_TRUE(answer.starts_with("400\n")) << fields;
        EXPECT_NE(answer.find("<h1>Error</h1>"), std::string::npos);
    }
    EXPECT_TRUE(m_app->events().empty());

    // A page's speculation rules: Chromium prefetches the address with the
    // fields of a navigation typed by the user, and shows nothing.
    for (const std::string purpose : {"prefetch", "prefetch;prerender"}) {
        const std::string answer = curl("-H 'Sec-Purpose: " + purpose +
                                        "' -H 'Sec-Fetch-Site: none' -H 'Sec-Fetch-Mode: navigate' "
                                        "-H 'Sec-Fetch-Dest: document' '" +
                                        url("/login?token=ATTACKER") + "'");
        EXPECT_TRUE(answer.starts_with("400\n")) << purpose;
        EXPECT_NE(answer.find("<h1>Error</h1>"), std::string::npos);
    }
    EXPECT_TRUE(m_app->events().empty());

    // The sign-in site's redirect, as a browser makes it.
    const std::string answer = curl(
        "-H 'Sec-Fetch-Site: cross-site' -H 'Sec-Fetch-Mode: navigate' -H 'Sec-Fetch-Dest: document' "
        "-H 'Sec-Fetch-User: ?1' '" +
        url("/login?token=mine") + "'");
    EXPECT_TRUE(answer.starts_with("200\n")) << answer.substr(0, 200);
    auto event = m_app->wait_for_event("auth:login", 2s);
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->payload, json::string("mine"));
}

}  // namespace
}  // namespace tarnwick::server
