#include "host/bridge/protocol.hpp"

#include "host/bridge/script_template.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tarnwick::host::bridge {
namespace {

const std::string token = "0123456789abcdef0123456789abcdef";

TEST(BridgeToken, IsFreshHexOfTheFixedLength) {
    auto first = make_token();
    auto second = make_token();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->size(), token_length);
    EXPECT_EQ(first->find_first_not_of("0123456789abcdef"), std::string::npos) << *first;
    EXPECT_NE(*first, *second);
}

TEST(BridgeScript, CarriesTheTokenInPlaceOfThePlaceholder) {
    const std::string_view placeholder = "@TARNWICK_BRIDGE_TOKEN@";
    ASSERT_NE(script_template().find(placeholder), std::string_view::npos);
    std::string script = page_script(token);
    EXPECT_EQ(script.find(placeholder), std::string::npos);
    EXPECT_NE(script.find(token), std::string::npos);
    EXPECT_EQ(script.size(), script_template().size() - placeholder.size() + token.size());
}

TEST(BridgeMessage, OnlyTheTokenOpensIt) {
    struct Case {
        std::string message;
        std::optional<std::string_view> json;
    };
    const std::string other = "f123456789abcdef0123456789abcdef";
    const Case cases[] = {
        {token + R"({"kind":"invoke"})", R"({"kind":"invoke"})"},
        {token, ""},
        {other + R"({"kind":"invoke"})", std::nullopt},
        {token.substr(0, 31), std::nullopt},
        {R"({"kind":"invoke"})", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(authenticate_message(c.message, token), c.json) << c.message;
    EXPECT_EQ(authenticate_message(token, ""), std::nullopt);
}

TEST(BridgeScript, RepliesAndEventsCallTheReceiverWithJson) {
    EXPECT_EQ(reply_script(token, 7, true, json::value("a \"quoted\" </script>")),
              "window.__tarnwick_receive && window.__tarnwick_receive(\"" + token +
                  R"(", {"kind":"reply","id":7,"ok":true,"value":"a \"quoted\" </script>"});)");
    EXPECT_EQ(event_script(token, "auth:login", std::nullopt, json::value("t")),
              "window.__tarnwick_receive && window.__tarnwick_receive(\"" + token +
                  R"(", {"kind":"event","event":"auth:login","windowLabel":null,"payload":"t"});)");
    EXPECT_EQ(event_script(token, "debug:snapshot", std::string("main"), nullptr),
              "window.__tarnwick_receive && window.__tarnwick_receive(\"" + token +
                  R"(", {"kind":"event","event":"debug:snapshot","windowLabel":"main","payload":null});)");
}

}  // namespace
}  // namespace tarnwick::host::bridge
