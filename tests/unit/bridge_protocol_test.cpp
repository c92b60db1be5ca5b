/*
 * Checks the message format between host and page in both directions. Tokens are drawn and written
 * into the page script, an incoming message must open with them, and outgoing messages are
 * gathered into one batch and wrapped as a script. The tests share nothing but the fixed bridge
 * token.
 */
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
    // A constant would pass the length and alphabet checks, so two draws are compared.
    EXPECT_NE(*first, *second);
}

TEST(BridgeScript, CarriesTheTokensInPlaceOfThePlaceholders) {
    const std::string_view placeholder = "@TARNWICK_BRIDGE_TOKEN@";
    // Without these two searches the later checks for absence would also pass on a template that
    // had lost its placeholders.
    ASSERT_NE(script_template().find(placeholder), std::string_view::npos);
    ASSERT_NE(script_template().find(document_token_placeholder), std::string_view::npos);
    std::string script = page_script(token);
    EXPECT_EQ(script.find(placeholder), std::string::npos);
    EXPECT_NE(script.find(token), std::string::npos);
    EXPECT_NE(script.find(document_token_placeholder), std::string::npos) << "the script draws its own";
    // Exactly one replacement: 23 characters give way to 32, so the script is 9 longer than the
    // template.
    EXPECT_EQ(script.size(), script_template().size() - placeholder.size() + token.size());

    const std::string document = "fedcba9876543210fedcba9876543210";
    script = page_script(token, document);
    EXPECT_EQ(script.find(document_token_placeholder), std::string::npos);
    EXPECT_NE(script.find(document), std::string::npos);
}

// A message is the bridge token, the sender's document token, then JSON.
TEST(BridgeMessage, OnlyTheTokenOpensItAndTheDocumentTokenMustBeWellFormed) {
    struct Case {
        std::string message;
        std::optional<std::pair<std::string, std::string>> parts;
    };
    // Differs from the token in its first character alone.
    const std::string other = "f123456789abcdef0123456789abcdef";
    const std::string document = "00112233445566778899aabbccddeeff";
    // The text after the tokens is split off but not judged, so an empty one still opens. A
    // document token in upper case or one character short does not.
    const Case cases[] = {
        {token + document + R"({"kind":"invoke"})", std::pair{document, R"({"kind":"invoke"})"}},
        {token + document, std::pair{document, ""}},
        {other + document + R"({"kind":"invoke"})", std::nullopt},
        {token + R"({"kind":"invoke"})", std::nullopt},
        {token + "00112233445566778899AABBCCDDEEFF{}", std::nullopt},
        {token + document.substr(0, 31), std::nullopt},
        {token.substr(0, 31), std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parts = authenticate_message(c.message, token);
        ASSERT_EQ(parts.has_value(), c.parts.has_value()) << c.message;
        if (!parts) continue;
        EXPECT_EQ(parts->document_token, c.parts->first);
        EXPECT_EQ(parts->json_text, c.parts->second);
    }
    // Every text starts with the empty string, so an empty expected token has to be refused on its
    // own account.
    EXPECT_FALSE(authenticate_message(token + document, ""));
    EXPECT_TRUE(is_document_message(R"({"kind":"document"})"));
    EXPECT_FALSE(is_document_message(R"({"kind":"document","id":1})"));
}

// A batch is one message holding the others; as a script it reaches the
// page as a string holding its JSON text: the string must give back exactly
// the messages added, whatever their text holds (quotes, backslashes,
// escapes, line separators, other scripts).
TEST(BridgeScript, ABatchIsOneStringThatGivesBackItsMessages) {
    // U+2028 and U+2029 may stand raw in JSON but ended a line in older JavaScript strings. U+2026
    // shares their first two bytes and must survive. The literal is split because "\xA9" would
    // otherwise take the "e" of "end" as a hex digit.
    const json::value payloads[] = {
        json::value("a \"quoted\" \\ back\\slash </script> \n\t"),
        json::value("line\xE2\x80\xA8paragraph\xE2\x80\xA9"
                    "end \xE2\x80\xA6 \x01"),
        json::parse(R"({"nested":{"list":[1,2.5,null,true],"empty":""}})"),
    };
    BatchText batch_text;
    json::array expected;
    for (const auto& payload : payloads) {
        batch_text.add(event_message("e", std::string("main"), payload));
        expected.push_back(json::parse(event_message("e", std::string("main"), payload)));
    }
    batch_text.add(reply_message(3, false, json::value("no")));
    expected.push_back(json::parse(reply_message(3, false, json::value("no"))));
    EXPECT_EQ(batch_text.size(), 4u);
    // Finishing consumes the batch, so its size is read before.
    const std::string message = std::move(batch_text).finish();
    EXPECT_EQ(json::parse(message), (json::object{{"kind", "batch"}, {"messages", expected}}));
    const std::string text = text_script(token, message);

    // The guard makes the script do nothing on a page that has no receiver.
    const std::string start = "window.__tarnwick_receive && window.__tarnwick_receive(\"" + token + "\", \"";
    ASSERT_TRUE(text.starts_with(start)) << text;
    ASSERT_TRUE(text.ends_with("\");")) << text;
    // Keeps both quotes: it starts at the last character of the opening part and leaves off the
    // final ");". With 10 opening characters in a text of 20, it covers positions 9 to 17.
    const std::string_view literal(text.data() + start.size() - 1, text.size() - start.size() + 1 - 2);
    // No raw line break of any kind may end the string early.
    for (std::string_view breaking : {"\n", "\r", "\xE2\x80\xA8", "\xE2\x80\xA9"})
        EXPECT_EQ(literal.find(breaking), std::string_view::npos);
    // The escapes used are JSON's too: read the string as JSON, then its text.
    const json::value inner = json::parse(literal);
    ASSERT_TRUE(inner.is_string());
    const json::value batch = json::parse(inner.as_string());
    EXPECT_EQ(batch, (json::object{{"kind", "batch"}, {"messages", expected}}));
}

}  // namespace
}  // namespace tarnwick::host::bridge
