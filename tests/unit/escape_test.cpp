// How text from outside appears in log lines and error texts: escaped so it
// stays on one line in the order written, and cut when long.

#include "core/escape.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick {
namespace {

TEST(EscapeControls, EscapesEveryCharacterThatBreaksOrReordersALine) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain text, \"quotes\" and \\ stay", "plain text, \"quotes\" and \\ stay"},
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {std::string("nul\0", 4), "nul\\0"},
        {"\x1b[31mred\x7f", "\\u{1b}[31mred\\u{7f}"},
        {"next\xc2\x85line", "next\\u{85}line"},                 // U+0085, a line break to some readers
        {"\xc2\x80\xc2\x9f\xc2\xa0", "\\u{80}\\u{9f}\xc2\xa0"},  // C1 ends at U+009F; U+00A0 stays
        {"a\xe2\x80\xa8"
         "b\xe2\x80\xa9"
         "c",
         "a\\u{2028}b\\u{2029}c"},
        {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x80\xae",
         "\\u{202a}\\u{202b}\\u{202c}\\u{202d}\\u{202e}"},
        {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", "\\u{2066}\\u{2067}\\u{2068}\\u{2069}"},
        // Neighbours of those ranges are ordinary text.
        {"\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xe2\x80\x94",
         "\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xe2\x80\x94"},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
        {"cut \xe2\x80", "cut \xe2\x80"},  // a truncated sequence at the end stays as it is
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(escape_controls(text), shown) << shown;
    // quoted() shares the escaping, and escapes quotes and backslashes too.
    EXPECT_EQ(quoted("a\"b\\c\xe2\x80\xae\n"), "\"a\\\"b\\\\c\\u{202e}\\n\"");
}

TEST(Bounded, CutsLongTextAtACharacterBoundaryWithAMarker) {
    EXPECT_EQ(bounded("short"), "short");
    EXPECT_EQ(bounded(std::string(256, 'x')), std::string(256, 'x'));
    EXPECT_EQ(bounded(std::string(250'000, 'x')), std::string(256, 'x') + "\xe2\x80\xa6[250000 bytes]");
    // A two-byte character across the limit is left out whole.
    const std::string accents = "a" + std::string(10, ' ') + "\xc3\xa9\xc3\xa9";
    EXPECT_EQ(bounded(accents, 12), "a" + std::string(10, ' ') + "\xe2\x80\xa6[15 bytes]");
    EXPECT_EQ(bounded(accents, 13), "a" + std::string(10, ' ') + "\xc3\xa9\xe2\x80\xa6[15 bytes]");

    // Escaped or quoted: the limit counts the text's own bytes, and the
    // marker stands outside the quotes.
    const std::string lines(300, '\n');
    EXPECT_EQ(escaped_bounded(lines), [] {
        std::string shown;
        for (int i = 0; i < 256; ++i) shown += "\\n";
        return shown + "\xe2\x80\xa6[300 bytes]";
    }());
    EXPECT_EQ(quoted_bounded(std::string(300, 'q')), "\"" + std::string(256, 'q') + "\"\xe2\x80\xa6[300 bytes]");
    EXPECT_EQ(quoted_bounded("ok"), "\"ok\"");
}

}  // namespace
}  // namespace tarnwick
