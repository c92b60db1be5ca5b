// The state file's byte layout: the exact bytes of a known record, round
// trips, and the files that must be ignored as a whole.

#include "desktop/window_state/state_file.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarnwick::desktop::window_state {
namespace {

using namespace std::string_literals;

// width 800, height 600, left 100, top -20, previous 5 / 6, maximized
// false, visible true, decorated true, full screen false.
const WindowState known{800.0, 600.0, 100, -20, 5, 6, false, true, true, false};
// The s suffix makes each piece a std::string with its zero bytes kept; a plain literal would end
// at the first zero when converted. Numbers are little-endian. The label starts at offset 16, the
// record at 20 and the booleans at 52, and the tests below patch the bytes by these offsets.
const std::string known_file =
    "\x01\x00\x00\x00\x00\x00\x00\x00"s  // one entry
    "\x04\x00\x00\x00\x00\x00\x00\x00"s  // label length 4
    "main"s                              // label
    "\x00\x00\x00\x00\x00\x00\x89\x40"s  // 800.0
    "\x00\x00\x00\x00\x00\xc0\x82\x40"s  // 600.0
    "\x64\x00\x00\x00"s                  // 100
    "\xec\xff\xff\xff"s                  // -20
    "\x05\x00\x00\x00\x06\x00\x00\x00"s  // 5, 6
    "\x00\x01\x01\x00"s;                 // the four booleans

TEST(StateFile, KnownRecordHasTheExactBytes) {
    const std::string bytes = encode_state_file({{"main", known}});
    // 8 bytes of count, 8 of label length, 4 of label and 36 of record: two doubles, four 32-bit
    // integers and four booleans.
    EXPECT_EQ(bytes.size(), 56u);
    EXPECT_EQ(bytes, known_file);
    auto decoded = decode_state_file(known_file);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(*decoded, (StateMap{{"main", known}}));
}

TEST(StateFile, RoundTrips) {
    const StateMap cases[] = {
        {},
        {{"main", WindowState{}}},
        {{"main", known}, {"", WindowState{1.5, 2.25, -32000, 7, 0, 0, true, false, false, true}}},
        {{"ünïcödé", WindowState{std::numeric_limits<double>::max(), 0.1, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max(), -1, 1, true, true, true, true}}},
    };
    for (const auto& states : cases) {
        auto decoded = decode_state_file(encode_state_file(states));
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_EQ(*decoded, states);
    }
    EXPECT_EQ(encode_state_file({}), std::string(8, '\0'));
}

TEST(StateFile, FaultyFilesAreRefusedWhole) {
    // Overwrites bytes in place, so the file keeps its length of 56 and only the patched field is
    // wrong.
    auto with = [](std::size_t at, const std::string& replacement) {
        std::string bytes = known_file;
        bytes.replace(at, replacement.size(), replacement);
        return bytes;
    };
    struct Case {
        const char* what;
        std::string bytes;
        std::string error;
    };
    // An entry takes at least 44 bytes, with an empty label. After the count, 18 bytes leave 10,
    // too few for one entry, and 56 leave 48, too few for two, so the count is blamed. Cut to 55,
    // the file leaves 47: the count passes and reading the record runs out. The length 2^64-1
    // would wrap around if it were simply added to an offset.
    const Case cases[] = {
        {"empty file", "", "the file ends early"},
        {"count cut short", "\x01\x00\x00"s, "the file ends early"},
        {"truncated record", known_file.substr(0, 55), "the file ends early"},
        {"label cut short", known_file.substr(0, 18), "the entry count 1 does not fit the file"},
        {"boolean 2", with(52, "\x02"s), "invalid boolean byte 2"},
        {"boolean 255 in full screen", with(55, "\xff"s), "invalid boolean byte 255"},
        {"count 2^63", with(0, "\x00\x00\x00\x00\x00\x00\x00\x80"s),
         "the entry count 9223372036854775808 does not fit the file"},
        {"count 2", with(0, "\x02"s), "the entry count 2 does not fit the file"},
        {"label length 2^64-1", with(8, std::string(8, '\xff')), "the file ends early"},
        {"label length past the end", with(8, "\x05"s), "the file ends early"},
        {"label not UTF-8", with(16, "\xff"s), "a window label is not UTF-8"},
        {"trailing byte", known_file + "\x00"s, "1 bytes after the last entry"},
        {"trailing entry-sized tail", known_file + std::string(48, '\0'), "48 bytes after the last entry"},
        {"empty map with trailing bytes", std::string(8, '\0') + "x", "1 bytes after the last entry"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto decoded = decode_state_file(c.bytes);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().message, c.error);
    }
}

TEST(StateFile, LaterEntryOfALabelWins) {
    WindowState second = known;
    second.left = 999;
    std::string bytes = encode_state_file({{"main", known}});
    // Dropping the first 8 bytes removes the second file's own count, which leaves a bare entry to
    // append.
    std::string again = encode_state_file({{"main", second}}).substr(8);
    // The count must cover both entries; left at 1, the appended entry would be refused as
    // trailing bytes.
    bytes[0] = 2;
    auto decoded = decode_state_file(bytes + again);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->at("main").left, 999);
}

}  // namespace
}  // namespace tarnwick::desktop::window_state
