#include "app/commands.hpp"

#include "embedded_config.hpp"
#include "host/headless/headless_app.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace tarnwick::app {
namespace {

struct CommandCase {
    // Used unchanged as the gtest case name, so it must be unique and hold just letters, digits
    // and underscores.
    const char* name;
    const char* command;
    const char* args;  // JSON object text
    bool ok;
    const char* result;  // JSON text of the value, or the rejection text
    const char* printed;
};

class CommandTable : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandTable, AnswersWithTheExactTexts) {
    const auto& c = GetParam();
    std::ostringstream out;
    auto app = host::headless::HeadlessApp::build(
        host::AppBuilder()
            .invoke_handler([&out](const host::Invocation& call) { dispatch_command(call, out); })
            .build(),
        *host::make_context(config::embedded_config()));
    ASSERT_TRUE(app);
    auto outcome = (*app)->invoke("main", "http://127.0.0.1:1420/", c.command, json::parse(c.args).as_object());
    ASSERT_TRUE(outcome.completed);
    EXPECT_EQ(outcome.ok, c.ok);
    if (c.ok)
        EXPECT_EQ(json::serialize(outcome.value), c.result);
    else
        EXPECT_EQ(outcome.value.as_string(), c.result);
    EXPECT_EQ(out.str(), c.printed);
}

// Unknown keys are ignored, but a missing key and a value of the wrong type have different texts.
// Command names are case-sensitive, so `Greet` is not found. A login prints `Login` without the
// value it was given and replies with null.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandTable,
    ::testing::Values(
        CommandCase{"greet", "greet", R"({"name":"Ann"})", true,
                    R"("Hello, Ann! You've been greeted from the native side.")", ""},
        CommandCase{"greet_empty", "greet", R"({"name":""})", true,
                    R"("Hello, ! You've been greeted from the native side.")", ""},
        CommandCase{"greet_extra_keys", "greet", R"({"other":1,"name":"B"})", true,
                    R"("Hello, B! You've been greeted from the native side.")", ""},
        CommandCase{"greet_missing", "greet", "{}", false,
                    "invalid args `name` for command `greet`: command greet missing required key name", ""},
        CommandCase{"greet_number", "greet", R"({"name":5})", false,
                    "invalid args `name` for command `greet`: invalid type: integer `5`, expected a string", ""},
        CommandCase{"greet_null", "greet", R"({"name":null})", false,
                    "invalid args `name` for command `greet`: invalid type: unit value, expected a string", ""},
        CommandCase{"login", "login", R"({"xd":"anything"})", true, "null", "Login\n"},
        CommandCase{"login_missing", "login", R"({"name":"x"})", false,
                    "invalid args `xd` for command `login`: command login missing required key xd", ""},
        CommandCase{"capital", "Greet", R"({"name":"Ann"})", false, "command Greet not found", ""},
        CommandCase{"argument_key", "xd", "{}", false, "command xd not found", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick::app
