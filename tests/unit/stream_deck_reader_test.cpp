/*
 * Pins down how the payload reader answers a JSON text: with an exact error message and position
 * for a bad document, or with a filled record for a good one. The bad documents form a parameter
 * table run through one test body, while the good ones have tests of their own, several of which
 * compare with one shared expected record. Records may be written as objects or as arrays in
 * declaration order, and both forms go through the same function. The tests keep no state between
 * them, but the byte lengths of the shared array document and of its nested variant are built into
 * expected columns.
 */
#include "stream_deck/payload.hpp"

#include "support/case_name.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tarnwick::stream_deck {
namespace {

// A compact, valid document in array form (35 bytes), used to place faults at
// known columns.
const std::string array_doc = R"(["a","b","c","d",[[1,2],true,null]])";

// settings nested `levels` arrays deep inside the array form, whose own two
// levels count too.
std::string nested_settings(int levels) {
    // The text before the nested part is 29 bytes long, so its n-th opening bracket stands at
    // column 29 + n. The arrays of the record and of its details are still open there, while [1,2]
    // is already closed and does not count. So 126 levels reach depth 128, and 127 levels reach
    // depth 129 at column 156. The argument must be at least 1: with 0 the settings would be
    // absent after a comma.
    return R"(["a","b","c","d",[[1,2],true,)" + std::string(levels, '[') + std::string(levels, ']') + "]]";
}

// The message is the whole error text with its position, compared for equality, so a change of
// wording in the reader shows up here as well as a wrong column.
struct ErrorCase {
    std::string document;
    std::string message;
};

// Googletest finds this overload through the namespace of its argument, so it has to stay beside
// the struct. A failing case then shows its document instead of a dump of the object's bytes.
void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.document; }

class ReaderErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ReaderErrors, GiveTheExactMessageAndPosition) {
    const auto& c = GetParam();
    const auto result = read_stream_deck_payload(c.document);
    // A fatal check, because error() may only be read from a result that holds an error. A
    // document that is wrongly accepted ends the case here.
    ASSERT_FALSE(result.has_value()) << c.document;
    EXPECT_EQ(result.error(), c.message) << c.document;
}

// Columns count the bytes read on the current line and go back to 0 after a line break. In
// {"action":5} the digit is byte 11, so the error is at column 11; an é counts as two bytes. A
// list or map found in place of a string is reported before its opening bracket is consumed, hence
// column 10 for {"action":[1]}. A duplicate key is reported at the byte before its colon: column
// 22 when the colon follows at once, and one further when a space comes between them.
INSTANTIATE_TEST_SUITE_P(
    Table, ReaderErrors,
    ::testing::Values(
        // The end of the input.
        ErrorCase{"", "EOF while parsing a value at line 1 column 0"},
        ErrorCase{"  \n  ", "EOF while parsing a value at line 2 column 2"},
        ErrorCase{R"({"action":"a")", "EOF while parsing an object at line 1 column 13"},
        ErrorCase{R"({"action":"a)", "EOF while parsing a string at line 1 column 12"},
        ErrorCase{R"(["a","b")", "EOF while parsing a list at line 1 column 8"},
        ErrorCase{R"({"action":nul)", "EOF while parsing a value at line 1 column 13"},
        ErrorCase{R"({"action":"\u12)", "EOF while parsing a string at line 1 column 15"},

        // Missing fields: the first one in declaration order, once the object closes.
        ErrorCase{R"({"action":"a"})", "missing field `context` at line 1 column 14"},
        ErrorCase{R"({"action":"a","context":"b","device":"c","event":"d"})",
                  "missing field `payload` at line 1 column 53"},
        ErrorCase{R"({"event":"d","context":"b"})", "missing field `action` at line 1 column 27"},
        ErrorCase{R"(["a","b","c","d",{"coordinates":[1,2],"isInMultiAction":true}])",
                  "missing field `settings` at line 1 column 61"},
        ErrorCase{R"(["a","b","c","d",[{"column":1},true,null]])", "missing field `row` at line 1 column 30"},

        // A known key met twice, whatever the values.
        ErrorCase{R"({"action":"a","action":"a"})", "duplicate field `action` at line 1 column 22"},
        ErrorCase{R"({"action":"a", "action" :"b"})", "duplicate field `action` at line 1 column 24"},
        ErrorCase{R"(["a","b","c","d",[{"row":1,"row":1},true,null]])", "duplicate field `row` at line 1 column 32"},

        // Arrays of the wrong length.
        ErrorCase{"[]", "invalid length 0, expected struct StreamDeckPayload with 5 elements at line 1 column 2"},
        ErrorCase{R"(["a","b","c","d",[[1,2],true]])",
                  "invalid length 2, expected struct StreamDeckPayloadDetails with 3 elements at line 1 column 29"},
        ErrorCase{R"(["a","b","c","d",[[1],true,null]])",
                  "invalid length 1, expected struct Coordinates with 2 elements at line 1 column 21"},
        ErrorCase{R"(["a","b","c","d",[[1,2],true,null],5])", "trailing characters at line 1 column 36"},
        ErrorCase{R"(["a","b","c","d",[[1,2,3],true,null]])", "trailing characters at line 1 column 24"},

        // Values of the wrong kind, each kind of value met.
        ErrorCase{"5", "invalid type: integer `5`, expected struct StreamDeckPayload at line 1 column 1"},
        ErrorCase{R"("abc")", R"(invalid type: string "abc", expected struct StreamDeckPayload at line 1 column 5)"},
        ErrorCase{"null", "invalid type: unit value, expected struct StreamDeckPayload at line 1 column 4"},
        ErrorCase{R"({"action":5})", "invalid type: integer `5`, expected a string at line 1 column 11"},
        ErrorCase{R"({"action":-12})", "invalid type: integer `-12`, expected a string at line 1 column 13"},
        ErrorCase{R"({"action":1.0})", "invalid type: floating point `1.0`, expected a string at line 1 column 13"},
        ErrorCase{R"({"action":true})", "invalid type: boolean `true`, expected a string at line 1 column 14"},
        ErrorCase{R"({"action":false})", "invalid type: boolean `false`, expected a string at line 1 column 15"},
        ErrorCase{R"({"action":null})", "invalid type: unit value, expected a string at line 1 column 14"},
        ErrorCase{R"({"action":[1]})", "invalid type: sequence, expected a string at line 1 column 10"},
        ErrorCase{R"({"action":{}})", "invalid type: map, expected a string at line 1 column 10"},
        ErrorCase{R"(["a","b","c","d",[[1,2],"yes",null]])",
                  R"(invalid type: string "yes", expected a boolean at line 1 column 29)"},
        ErrorCase{R"(["a","b","c","d",[[1,2],1,null]])",
                  "invalid type: integer `1`, expected a boolean at line 1 column 25"},
        ErrorCase{R"(["a","b","c","d",[5,true,null]])",
                  "invalid type: integer `5`, expected struct Coordinates at line 1 column 19"},
        ErrorCase{R"(["a","b","c","d","x"])",
                  R"(invalid type: string "x", expected struct StreamDeckPayloadDetails at line 1 column 20)"},
        ErrorCase{R"(["a","b","c","d",[["1",2],true,null]])",
                  R"(invalid type: string "1", expected u32 at line 1 column 22)"},
        // The found text escapes what would break the message's line.
        ErrorCase{R"("q\"\\\n\t\u0001é")",
                  R"(invalid type: string "q\"\\\n\t\u{1}é", expected struct StreamDeckPayload at line 1 column 19)"},

        // Unsigned 32-bit fields.
        ErrorCase{R"(["a","b","c","d",[[-1,2],true,null]])",
                  "invalid value: integer `-1`, expected u32 at line 1 column 21"},
        ErrorCase{R"(["a","b","c","d",[[0,4294967296],true,null]])",
                  "invalid value: integer `4294967296`, expected u32 at line 1 column 31"},
        ErrorCase{R"(["a","b","c","d",[[99999999999999999999,0],true,null]])",
                  "invalid value: integer `99999999999999999999`, expected u32 at line 1 column 39"},
        ErrorCase{R"(["a","b","c","d",[[1.0,2],true,null]])",
                  "invalid type: floating point `1.0`, expected u32 at line 1 column 22"},
        ErrorCase{R"(["a","b","c","d",[[1e2,2],true,null]])",
                  "invalid type: floating point `100.0`, expected u32 at line 1 column 22"},
        ErrorCase{R"(["a","b","c","d",[[2.5E-7,2],true,null]])",
                  "invalid type: floating point `0.00000025`, expected u32 at line 1 column 25"},
        ErrorCase{R"(["a","b","c","d",[[-0.0,2],true,null]])",
                  "invalid type: floating point `-0.0`, expected u32 at line 1 column 23"},
        ErrorCase{R"(["a","b","c","d",[[1e21,2],true,null]])",
                  "invalid type: floating point `1000000000000000000000.0`, expected u32 at line 1 column 23"},
        ErrorCase{R"(["a","b","c","d",[[0.1,2],true,null]])",
                  "invalid type: floating point `0.1`, expected u32 at line 1 column 22"},
        ErrorCase{R"(["a","b","c","d",[[1e400,2],true,null]])", "number out of range at line 1 column 24"},

        // What follows the document, and commas before a closing bracket.
        ErrorCase{array_doc + " x", "trailing characters at line 1 column 37"},
        ErrorCase{array_doc + array_doc, "trailing characters at line 1 column 36"},
        ErrorCase{R"(["a","b","c","d",[[1,2],true,null],])", "trailing comma at line 1 column 36"},
        ErrorCase{R"({"action":"a",})", "trailing comma at line 1 column 15"},
        ErrorCase{R"(["a","b",])", "trailing comma at line 1 column 10"},
        ErrorCase{R"({"extra":{"a":[1,2,]}})", "trailing comma at line 1 column 20"},
        ErrorCase{"{\"action\":\"a\",\n}", "trailing comma at line 2 column 1"},

        // Nesting: 128 levels in the whole document, the records' own included.
        ErrorCase{nested_settings(127), "recursion limit exceeded at line 1 column 156"},
        ErrorCase{R"({"x":)" + std::string(200, '['), "recursion limit exceeded at line 1 column 133"},

        // Syntax.
        ErrorCase{R"({"action" "a"})", "expected `:` at line 1 column 11"},
        ErrorCase{"{\n  \"action\": \"a\",\n  \"context\" 5\n}", "expected `:` at line 3 column 13"},
        ErrorCase{R"({action:1})", "key must be a string at line 1 column 2"},
        ErrorCase{R"({,})", "key must be a string at line 1 column 2"},
        ErrorCase{R"({"action":"a" "context":"b"})", "expected `,` or `}` at line 1 column 15"},
        ErrorCase{R"([ "a" "b"])", "expected `,` or `]` at line 1 column 7"},
        ErrorCase{R"({"action":tru})", "expected ident at line 1 column 14"},
        ErrorCase{R"({"x":@})", "expected value at line 1 column 6"},
        ErrorCase{"\xEF\xBB\xBF" + array_doc, "expected value at line 1 column 1"},
        ErrorCase{R"({"x":01})", "invalid number at line 1 column 7"},
        ErrorCase{R"({"x":-})", "invalid number at line 1 column 7"},
        ErrorCase{R"({"x":1.})", "invalid number at line 1 column 8"},
        ErrorCase{R"({"x":1e+})", "invalid number at line 1 column 9"},
        ErrorCase{"{\"action\":\"a\x01\"}",
                  "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 13"},
        ErrorCase{"{\"action\":\"a\nb\"}",
                  "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        ErrorCase{R"({"action":"\q"})", "invalid escape at line 1 column 13"},
        ErrorCase{R"({"action":"\u12G4"})", "invalid escape at line 1 column 16"},
        ErrorCase{R"({"action":"\uDC00"})", "invalid unicode code point at line 1 column 17"},
        ErrorCase{R"({"action":"\uD800x"})", "unexpected end of hex escape at line 1 column 18"},
        ErrorCase{R"({"action":"\uD800\u0041"})", "lone leading surrogate in hex escape at line 1 column 23"},
        ErrorCase{"{\"action\":\"\xFF\"}", "invalid unicode code point at line 1 column 12"},
        ErrorCase{"{\"action\":\"\xED\xA0\x80\"}", "invalid unicode code point at line 1 column 12"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) {
        return tarnwick::testing::case_name(info.index, {info.param.message});
    });

// ---- accepted documents ------------------------------------------------------

constexpr const char* object_doc = R"({
  "action": "com.quenfall.tarnwick.skip_alert",
  "context": "ctx-1",
  "device": "dev-9",
  "event": "keyDown",
  "payload": {
    "coordinates": {"column": 4, "row": 4294967295},
    "isInMultiAction": true,
    "settings": {"z": 1, "a": [true, null, "s"], "m": {"y": -2, "b": 0.5}}
  }
})";

// The values written in object_doc, and also in the reversed and the array document. A change to
// any of those texts has to be made here too, or their comparisons fail.
StreamDeckPayload expected_record() {
    StreamDeckPayload p;
    p.action = "com.quenfall.tarnwick.skip_alert";
    p.context = "ctx-1";
    p.device = "dev-9";
    p.event = "keyDown";
    // Column comes first and row second, the same order that the array form [4,4294967295] relies
    // on.
    p.payload.coordinates = {4, 4294967295u};
    p.payload.isInMultiAction = true;
    p.payload.settings = json::parse(R"({"z":1,"a":[true,null,"s"],"m":{"y":-2,"b":0.5}})");
    return p;
}

// Row 4294967295 is 2^32 - 1, the top of the unsigned 32-bit range. The error table refuses
// 4294967296, one more, so the two cases together fix the limit from both sides.
TEST(ReaderAccepts, ObjectFormWithTheLargestRow) {
    const auto read = read_stream_deck_payload(object_doc);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, expected_record());
}

// Unknown members are skipped at the top level, in the details and in the coordinates, whatever
// kind of value they hold. A skipped number is not converted: 1e400 passes here, while the same
// text in a coordinate is out of range. Skipped text must still be well formed, as the error table
// refuses {"x":01} and a trailing comma inside "extra". Blanks before and after the document are
// accepted as well.
TEST(ReaderAccepts, ReverseOrderAndUnknownMembersOfEveryKind) {
    const auto read =
        read_stream_deck_payload(R"( {"payload":{"settings":{"z":1,"a":[true,null,"s"],"m":{"y":-2,"b":0.5}},
        "extra":[1,{"deep":[{"x":null}]},"\u00e9"],"isInMultiAction":true,
        "coordinates":{"row":4294967295,"column":4,"z":{"q":[]}}},
      "unknown":-1.5e3,"n":null,"b":false,"s":"x\"y","big":1e400,
      "event":"keyDown","device":"dev-9","context":"ctx-1","action":"com.quenfall.tarnwick.skip_alert"}
)");
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, expected_record());
}

// In this form position alone decides which field a value goes to. The first four are all strings,
// so two of them swapped would raise no type error; only the comparison with the expected record
// would show it.
TEST(ReaderAccepts, ArrayFormEqualsObjectForm) {
    const auto read =
        read_stream_deck_payload(R"(["com.quenfall.tarnwick.skip_alert","ctx-1","dev-9","keyDown",)"
                                 R"([[4,4294967295],true,{"z":1,"a":[true,null,"s"],"m":{"y":-2,"b":0.5}}]])");
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, expected_record());
}

TEST(ReaderAccepts, EscapedKeysAndStrings) {
    const auto read = read_stream_deck_payload(
        R"({"\u0061ction":"com.quenfall.tarnwick.skip_alert","con\u0074ext":"\ud83d\ude00\u00e9\n\/",)"
        R"("device":"d","ev\u0065nt":"e","payload":{"coordinates":{"col\u0075mn":0,"row":-0},)"
        R"("isInMultiAction":false,"settings":"\u0000"}})");
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->action, "com.quenfall.tarnwick.skip_alert");
    EXPECT_EQ(read->context, "\xF0\x9F\x98\x80\xC3\xA9\n/");
    EXPECT_EQ(read->payload.coordinates, (Coordinates{0, 0}));
    // The length is given explicitly because the string is one NUL byte; measured as a C string it
    // would be empty.
    EXPECT_EQ(read->payload.settings, json::value(json::string_view("\0", 1)));
}

TEST(ReaderAccepts, NullSettingsAndTheDeepestNesting) {
    const auto null_settings = read_stream_deck_payload(array_doc);
    ASSERT_TRUE(null_settings.has_value()) << null_settings.error();
    // A null is a value like any other for settings. Leaving the member out is a different case,
    // which the error table reports as a missing field.
    EXPECT_TRUE(null_settings->payload.settings.is_null());

    // 126 levels plus the two arrays around them make exactly 128, the deepest document that is
    // accepted. One more level is the recursion error in the table.
    const auto deepest = read_stream_deck_payload(nested_settings(126));
    ASSERT_TRUE(deepest.has_value()) << deepest.error();
}

// Settings are passed on as they came, so this checks what a comparison of values might hide: the
// order of the members and the kind in which each number is stored.
TEST(ReaderAccepts, SettingsKeepDocumentOrderAndNumberKinds) {
    const auto read = read_stream_deck_payload(
        R"(["a","b","c","d",[[1,2],false,{"z":{"y":1,"b":2},"a":[],"m":"t","z2":18446744073709551615,)"
        R"("neg":-9223372036854775808,"huge":18446744073709551616,"f":2.5e-1,"dup":1,"last":0,"dup":3}]])");
    ASSERT_TRUE(read.has_value()) << read.error();
    const auto& settings = read->payload.settings;
    // A repeated key keeps its first place and takes its last value.
    EXPECT_EQ(json::serialize(settings),
              R"({"z":{"y":1,"b":2},"a":[],"m":"t","z2":18446744073709551615,"neg":-9223372036854775808,)"
              R"("huge":1.8446744073709552E19,"f":2.5E-1,"dup":3,"last":0})");
    const auto& object = settings.as_object();
    // 18446744073709551615 is 2^64 - 1 and still fits an unsigned 64-bit integer. The member
    // "huge" is one more and falls back to a double, which loses digits: it is written as
    // 1.8446744073709552E19. A small number such as 0 is stored as signed.
    EXPECT_TRUE(object.at("z2").is_uint64());
    EXPECT_TRUE(object.at("neg").is_int64());
    EXPECT_TRUE(object.at("huge").is_double());
    EXPECT_TRUE(object.at("last").is_int64());
}

// The reader gives the event no influence on the action; it only stores both. Telling a press from
// a release is left to whoever uses the record.
TEST(ReaderAccepts, DocumentsDifferingOnlyInEventReadTheSameAction) {
    const auto press =
        read_stream_deck_payload(R"(["com.quenfall.tarnwick.mute_alerts","c","d","keyDown",[[0,0],false,{}]])");
    const auto release =
        read_stream_deck_payload(R"(["com.quenfall.tarnwick.mute_alerts","c","d","keyUp",[[0,0],false,{}]])");
    ASSERT_TRUE(press.has_value() && release.has_value());
    EXPECT_EQ(press->action, release->action);
    EXPECT_NE(press->event, release->event);
}

}  // namespace
}  // namespace tarnwick::stream_deck
