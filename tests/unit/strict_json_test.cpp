/*
 * Tests the generic record reader through a small record of its own, described by a table that
 * ties each key to a function filling one member. The tests cover required and optional fields,
 * the wording for values of the wrong kind and the nesting limit. That wording is checked twice,
 * from the reader's error and from describe_json_value, so the two cannot drift apart.
 */
#include "core/strict_json.hpp"

#include "core/json_describe.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>

namespace tarnwick::strict_json {
namespace {

// A record with one required and one optional field, and one of any value.
struct Probe {
    std::string name;
    std::optional<std::string> note;
    json::value extra;
    bool operator==(const Probe&) const = default;
};

// The order of the rows is the order of the array form and of the search for a missing field. A
// row without a presence is required, as name and extra show.
constexpr std::array<Field<Probe>, 3> probe_fields{{
    {.key = "name", .read = [](Reader& r, Probe& p) { return r.read_string(p.name); }},
    {.key = "note",
     .read = [](Reader& r, Probe& p) { return r.read_optional_string(p.note); },
     .presence = Presence::optional},
    {.key = "extra", .read = [](Reader& r, Probe& p) { return r.read_any(p.extra); }},
}};

auto read_probe(std::string_view text) { return read_document(text, "Probe", probe_fields); }

TEST(StrictJson, OptionalFieldsMayBeMissingOnlyInTheObjectForm) {
    const auto object = read_probe(R"({"extra":[1],"name":"n"})");
    ASSERT_TRUE(object.has_value()) << object.error();
    EXPECT_EQ(*object, (Probe{"n", std::nullopt, json::array{1}}));

    EXPECT_EQ(read_probe(R"({"note":"x","extra":1})").error(), "missing field `name` at line 1 column 22");
    EXPECT_EQ(read_probe(R"({"name":"n","note":null})").error(), "missing field `extra` at line 1 column 24");
    // The array form goes by position and needs all three elements, so even the optional note must
    // be written, as null if need be.
    EXPECT_EQ(read_probe(R"(["n",null])").error(),
              "invalid length 2, expected struct Probe with 3 elements at line 1 column 10");
}

// What the reader says about a value it did not expect is what every other
// message says about the same JSON value.
TEST(StrictJson, FoundValuesAreDescribedLikeAnyJsonValue) {
    const std::pair<const char*, const char*> cases[] = {
        {"5", "integer `5`"},
        {"-12", "integer `-12`"},
        {"18446744073709551615", "integer `18446744073709551615`"},
        {"18446744073709551616", "floating point `18446744073709552000.0`"},
        {"1.0", "floating point `1.0`"},
        {"2.5E-7", "floating point `0.00000025`"},
        {"1e21", "floating point `1000000000000000000000.0`"},
        {"1e23", "floating point `100000000000000000000000.0`"},
        {"-0.0", "floating point `-0.0`"},
        {"true", "boolean `true`"},
        {"null", "unit value"},
        {R"("q\"\\\n\t\u0001\u007f\u0085é")", R"(string "q\"\\\n\t\u{1}\u{7f}\u{85}é")"},
        {"[]", "sequence"},
        {"{}", "map"},
    };
    for (const auto& [text, found] : cases) {
        // Where the record is expected, or (for the two kinds that are
        // records' forms) where its text field is.
        const bool container = text[0] == '[' || text[0] == '{';
        // An array or object at the top would be taken as the record itself, and [] would give a
        // length error. Placed under "name", where a string is due, it gives the type error wanted
        // here.
        const auto read = read_probe(container ? R"({"name":)" + std::string(text) + "}" : std::string(text));
        ASSERT_FALSE(read.has_value()) << text;
        EXPECT_TRUE(read.error().starts_with("invalid type: " + std::string(found) + ", expected " +
                                             (container ? "a string" : "struct Probe") + " at line 1"))
            << read.error();
        EXPECT_EQ(describe_json_value(json::parse(text)), found) << text;
    }
}

TEST(StrictJson, NestingIsLimitedTo128LevelsWithTheRecordsOwn) {
    auto nested = [](int levels) {
        return R"({"name":"n","extra":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
    };
    EXPECT_TRUE(read_probe(nested(max_depth - 1)).has_value());
    // The text before the first bracket is 20 bytes long and the record's own object is level 1.
    // Bracket 128 is therefore level 129, at column 148.
    EXPECT_EQ(read_probe(nested(max_depth)).error(), "recursion limit exceeded at line 1 column 148");
}

}  // namespace
}  // namespace tarnwick::strict_json
