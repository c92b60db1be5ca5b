// The page bridge of the real program: commands, events, the user agent, the
// window title, and who may use the bridge.

#include "program_fixture.hpp"

namespace tarnwick::e2e {
namespace {

using BridgeTest = ProgramTest;

TEST_F(BridgeTest, PageCallsCommandsAndReceivesEvents) {
    start_program("bridge.html");
    auto seen = report("bridge");
    ASSERT_FALSE(seen.empty());
    ASSERT_FALSE(seen.contains("failure")) << text_of(seen, "failure");

    EXPECT_EQ(text_of(seen, "bridge"), "object");
    EXPECT_TRUE(text_of(seen, "greet").starts_with("Hello, Ana")) << text_of(seen, "greet");
    EXPECT_EQ(text_of(seen, "notFound"), "command Greet not found");
    EXPECT_TRUE(text_of(seen, "missingArg").starts_with("invalid args `name` for command `greet`"))
        << text_of(seen, "missingArg");
    EXPECT_EQ(text_of(seen, "unlistenType"), "function");

    // One ping: the second was emitted after unlisten.
    json::value one_ping = json::parse(R"([{"event":"e2e:ping","windowLabel":"main","payload":{"n":1}}])");
    EXPECT_EQ(seen.at("pings"), one_ping);
    EXPECT_EQ(seen.at("pair"), json::parse(R"(["first 1","second 1","first 2"])"));
    EXPECT_EQ(seen.at("marker"), json::parse(R"({"event":"e2e:marker","windowLabel":"main","payload":null})"));
    // The bridge's token is nowhere on the page's globals.
    EXPECT_EQ(seen.at("globals"), json::array());
}

TEST_F(BridgeTest, UserAgentAndTitle) {
    start_program("bridge.html");
    auto seen = report("bridge");
    EXPECT_EQ(text_of(seen, "userAgent"), "Tarnwick");
    auto page_request = m_server->wait_for([](const Request& r) { return r.path == "/bridge.html"; }, 1s);
    ASSERT_TRUE(page_request);
    EXPECT_EQ(page_request->user_agent, "Tarnwick");
    for (const auto& r : m_server->requests()) EXPECT_EQ(r.user_agent, "Tarnwick") << r.path;

    // The set-up step has titled the window.
    auto found = poll_until<std::string>(
        [&]() {
            return run_capture({"xdotool", "search", "--name", "^Tarnwick - v2\\.2\\.0$"}, env());
        },
        30s);
    EXPECT_TRUE(found) << "no window titled \"Tarnwick - v2.2.0\"";
}

TEST_F(BridgeTest, FramesWithoutTheTokenCannotSpeakForThePage) {
    start_program("frames.html?peer=" + m_server->origin(foreign_host) + "/");
    auto seen = report("frames");
    ASSERT_FALSE(seen.empty());
    ASSERT_FALSE(seen.contains("failure")) << text_of(seen, "failure");

    // The iframe reaches the message handler but gets no bridge.
    const auto& child = seen.at("child").as_object();
    EXPECT_EQ(text_of(child, "bridge"), "undefined");
    EXPECT_EQ(text_of(child, "handler"), "object");
    EXPECT_EQ(text_of(child, "parentBridge"), "blocked");
    // Nothing forged arrived, from the iframe or from the top frame's own
    // script without the token.
    EXPECT_EQ(seen.at("forged"), json::array());
    EXPECT_TRUE(wait_for_output("dropped a page message without the bridge token")) << program_output("program.err");
}

TEST_F(BridgeTest, PageOfAnotherOriginMayNotCallNativeFunctions) {
    const std::string target = m_server->origin(foreign_host) + "/foreign.html";
    std::string encoded;
    for (char c : target) {
        if (c == ':' || c == '/') {
            char buffer[4];
            std::snprintf(buffer, sizeof buffer, "%%%02X", static_cast<unsigned char>(c));
            encoded += buffer;
        } else {
            encoded += c;
        }
    }
    start_program("redirect.html?to=" + encoded);
    auto seen = report("foreign");
    ASSERT_FALSE(seen.empty());
    // The bridge is there, but the host refuses every call of this page.
    EXPECT_EQ(text_of(seen, "bridge"), "object");
    for (const char* call : {"greet", "listen", "builtin"}) {
        const auto& outcome = seen.at(call).as_object();
        EXPECT_FALSE(outcome.at("ok").as_bool()) << call;
        EXPECT_TRUE(text_of(outcome, "error").starts_with("Scope not defined for window `main` and URL `" + target))
            << call << ": " << text_of(outcome, "error");
    }
}

}  // namespace
}  // namespace tarnwick::e2e
