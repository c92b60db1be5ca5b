/*
 * Tests the reader that turns the JSON text of a connect request into an optional port and
 * plugin_id. One table covers accepted texts and the values they give, another covers refused
 * texts and the exact message with its line and column. Further tests cover the nesting limit and
 * the quoted form of a string. Messages are compared in full, so a change of wording or of
 * position counting shows up here.
 */
#include "server/handlers/connect_request.hpp"

#include "core/escape.hpp"

#include <gtest/gtest.h>

namespace tarnwick::server::handlers {
namespace {

TEST(ConnectRequestReader, AcceptsBothFormsWithOptionalMembers) {
    const std::pair<const char*, ConnectRequest> cases[] = {
        {R"({"port":"28196","plugin_id":"abc"})", {"28196", "abc"}},
        {R"({"plugin_id":"abc","port":"28196"})", {"28196", "abc"}},
        {R"({})", {}},
        {R"({"port":null,"plugin_id":null})", {}},
        {R"({"port":"1"})", {"1", std::nullopt}},
        {R"( {"x":[1,{"y":[true,null,-2.5e3]}],"port":"1","z":"\u00e9"} )", {"1", std::nullopt}},
        {R"({"p\u006frt":"\ud83d\ude00 \"q\"\n"})", {"\xf0\x9f\x98\x80 \"q\"\n", std::nullopt}},
        {R"(["28196","abc"])", {"28196", "abc"}},
        {R"([null,"abc"])", {std::nullopt, "abc"}},
        {"\t[ \"1\" ,\r\n null ]\n", {"1", std::nullopt}},
    };
    for (const auto& [text, expected] : cases) {
        auto request = read_connect_request(text);
        // Ends the test at the first refused text, since the request may be read only when there
        // is one.
        ASSERT_TRUE(request.has_value()) << text << ": " << request.error();
        EXPECT_EQ(*request, expected) << text;
    }
}

TEST(ConnectRequestReader, ErrorsNameTheFaultAndItsPosition) {
    // The column is the number of bytes read on the line so far. In {"port":28196} the value takes
    // columns 9 to 13, so the error is at 13. A wrong array or object is reported before its
    // bracket is read, which gives 8, the colon. A line break starts the count again, and empty
    // input gives column 0. Floating-point values are shown as parsed, so 1e3 appears as 1000.0.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"port":28196})", "invalid type: integer `28196`, expected a string at line 1 column 13"},
        {R"({"port":-7})", "invalid type: integer `-7`, expected a string at line 1 column 10"},
        {R"({"port":1.0})", "invalid type: floating point `1.0`, expected a string at line 1 column 11"},
        {R"({"port":1e3})", "invalid type: floating point `1000.0`, expected a string at line 1 column 11"},
        {R"({"plugin_id":true})", "invalid type: boolean `true`, expected a string at line 1 column 17"},
        {R"({"port":["1"]})", "invalid type: sequence, expected a string at line 1 column 8"},
        {R"({"port":{}})", "invalid type: map, expected a string at line 1 column 8"},
        {R"("abc")", "invalid type: string \"abc\", expected struct ConnectRequest at line 1 column 5"},
        {R"(5)", "invalid type: integer `5`, expected struct ConnectRequest at line 1 column 1"},
        {R"(null)", "invalid type: unit value, expected struct ConnectRequest at line 1 column 4"},
        {R"({"port":"1","port":"2"})", "duplicate field `port` at line 1 column 18"},
        {R"({"port":null, "port" :"2"})", "duplicate field `port` at line 1 column 21"},
        {R"([])", "invalid length 0, expected struct ConnectRequest with 2 elements at line 1 column 2"},
        {R"(["1"])", "invalid length 1, expected struct ConnectRequest with 2 elements at line 1 column 5"},
        {R"(["1","2","3"])", "trailing characters at line 1 column 10"},
        {R"(["1","2",])", "trailing comma at line 1 column 10"},
        {R"({"port":"1",})", "trailing comma at line 1 column 13"},
        {R"({"port":"1"} x)", "trailing characters at line 1 column 14"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"{\n\"port\":", "EOF while parsing a value at line 2 column 7"},
        {R"({"port":"1)", "EOF while parsing a string at line 1 column 10"},
        {R"({"port")", "EOF while parsing an object at line 1 column 7"},
        {R"({"port" 1})", "expected `:` at line 1 column 9"},
        {R"({port:1})", "key must be a string at line 1 column 2"},
        {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
        {R"({"a":tru})", "expected ident at line 1 column 9"},
        {R"({"a":01})", "invalid number at line 1 column 7"},
        {R"(@)", "expected value at line 1 column 1"},
        {R"({"port":"a\qb"})", "invalid escape at line 1 column 12"},
        {"{\"port\":\"a\x01\"}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
        {"{\"port\":\"\xff\"}", "invalid unicode code point at line 1 column 10"},
    };
    for (const auto& [text, message] : cases) {
        auto request = read_connect_request(text);
        ASSERT_FALSE(request.has_value()) << text;
        EXPECT_EQ(request.error(), message) << text;
    }
}

TEST(ConnectRequestReader, NestingIsLimited) {
    // The arrays sit in an unknown member, so the limit holds for skipped values too. With the
    // outer object this is 201 levels.
    const std::string deep = "{\"x\":" + std::string(200, '[') + std::string(200, ']') + "}";
    auto request = read_connect_request(deep);
    ASSERT_FALSE(request.has_value());
    // The column is left out of the comparison, so the test does not fix the exact depth at which
    // reading stops.
    EXPECT_TRUE(request.error().starts_with("recursion limit exceeded at line 1 column ")) << request.error();
    // 101 levels with the outer object must pass, so the limit lies somewhere between the two
    // texts.
    const std::string fine = "{\"x\":" + std::string(100, '[') + std::string(100, ']') + "}";
    EXPECT_TRUE(read_connect_request(fine).has_value());
}

TEST(Quoted, EscapesLikeItsLogForm) {
    EXPECT_EQ(tarnwick::quoted("28196"), "\"28196\"");
    EXPECT_EQ(tarnwick::quoted("a\"b\\c\nd\te\x1b\x7f\xc3\xa9"), "\"a\\\"b\\\\c\\nd\\te\\u{1b}\\u{7f}\xc3\xa9\"");
}

}  // namespace
}  // namespace tarnwick::server::handlers
