/*
 * Checks how the server's address and port are read from the environment, from the port parser
 * alone up to the complete settings. The parser's table fixes both the numbers and the exact error
 * texts, and the loader's tests expect the same texts behind the prefix "Failed to parse server
 * port: ". Environment variables belong to the whole process, so the fixture saves both before
 * each test and puts them back afterwards.
 */
#include "server/settings.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace tarnwick::server {
namespace {

struct PortCase {
    const char* text;
    std::optional<std::uint16_t> port;  // none: the reason below
    const char* reason = "";
};

// The value has to be checked digit by digit for the last two rows to hold: "70000x" passes 65535
// at its fifth digit, before the x is reached, while "6553x0" meets the x when the value is only
// 6553. Leading zeros do not count towards overflow.
TEST(ServerPort, ParsesLikeAnUnsignedSixteenBitNumber) {
    const PortCase cases[] = {
        {"6969", 6969},
        {"+8080", 8080},
        {"08080", 8080},
        {"0", 0},
        {"65535", 65535},
        {"000000000000000065535", 65535},
        {"", std::nullopt, "cannot parse integer from empty string"},
        {"+", std::nullopt, "invalid digit found in string"},
        {"++1", std::nullopt, "invalid digit found in string"},
        {" 8080", std::nullopt, "invalid digit found in string"},
        {"8080 ", std::nullopt, "invalid digit found in string"},
        {"-1", std::nullopt, "invalid digit found in string"},
        {"-0", std::nullopt, "invalid digit found in string"},
        {"80a", std::nullopt, "invalid digit found in string"},
        {"\xd9\xa1", std::nullopt, "invalid digit found in string"},  // a non-ASCII digit
        {"65536", std::nullopt, "number too large to fit in target type"},
        {"99999999999999999999999", std::nullopt, "number too large to fit in target type"},
        // The first fault from the left decides.
        {"70000x", std::nullopt, "number too large to fit in target type"},
        {"6553x0", std::nullopt, "invalid digit found in string"},
    };
    for (const auto& c : cases) {
        auto port = parse_port(c.text);
        if (c.port) {
            // Stops the test on failure, since *port may only be read from a success. The message
            // reads port.error() only when the assertion has failed, which is when there is an
            // error.
            ASSERT_TRUE(port.has_value()) << c.text << ": " << port.error();
            EXPECT_EQ(*port, *c.port) << c.text;
        } else {
            ASSERT_FALSE(port.has_value()) << c.text;
            EXPECT_EQ(port.error(), c.reason) << c.text;
        }
    }
}

// Sets or clears the two variables for one test and restores them after.
class ServerSettingsEnv : public ::testing::Test {
protected:
    void SetUp() override {
        save("SERVER_ADDRESS", m_address);
        save("SERVER_PORT", m_port);
    }
    void TearDown() override {
        restore("SERVER_ADDRESS", m_address);
        restore("SERVER_PORT", m_port);
    }
    // Null clears the variable, which is not the same as setting it to "": an unset port gives
    // 6969, an empty one is an error.
    static void set(const char* name, const char* value) {
        if (value == nullptr)
            ::unsetenv(name);
        else
            ::setenv(name, value, 1);
    }

private:
    static void save(const char* name, std::optional<std::string>& slot) {
        // Copies the text, because the pointer from getenv may not survive a later setenv. An
        // unset variable leaves the slot empty, and restore then clears it again.
        if (const char* v = std::getenv(name)) slot = v;
    }
    static void restore(const char* name, const std::optional<std::string>& slot) {
        set(name, slot ? slot->c_str() : nullptr);
    }
    std::optional<std::string> m_address;
    std::optional<std::string> m_port;
};

TEST_F(ServerSettingsEnv, ReadsBothVariablesWithTheirDefaults) {
    struct Case {
        const char* address;
        const char* port;
        ServerSettings expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, {"127.0.0.1", 6969}},
        {"0.0.0.0", "+8080", {"0.0.0.0", 8080}},
        {" localhost ", "0", {" localhost ", 0}},  // taken unchanged, not trimmed
        {"", "1", {"", 1}},
        {"\xff\xfe", "\xff", {"127.0.0.1", 6969}},  // not UTF-8: the defaults
        {"h\xc3\xa9te", "08080", {"h\xc3\xa9te", 8080}},
    };
    // Both variables are set or cleared for every row, so nothing carries over from the row
    // before.
    for (const auto& c : cases) {
        set("SERVER_ADDRESS", c.address);
        set("SERVER_PORT", c.port);
        auto settings = load_server_settings();
        ASSERT_TRUE(settings.has_value()) << settings.error().message;
        EXPECT_EQ(*settings, c.expected) << (c.address ? c.address : "(unset)");
    }
}

TEST_F(ServerSettingsEnv, UnreadablePortIsAnError) {
    set("SERVER_ADDRESS", nullptr);
    const std::pair<const char*, const char*> cases[] = {
        {"", "Failed to parse server port: cannot parse integer from empty string"},
        {"-1", "Failed to parse server port: invalid digit found in string"},
        {"65536", "Failed to parse server port: number too large to fit in target type"},
    };
    for (const auto& [port, message] : cases) {
        set("SERVER_PORT", port);
        auto settings = load_server_settings();
        ASSERT_FALSE(settings.has_value()) << port;
        // display() is compared whole, so the prefix and the parser's reason must both match.
        EXPECT_EQ(settings.error().display(), message);
    }
}

}  // namespace
}  // namespace tarnwick::server
