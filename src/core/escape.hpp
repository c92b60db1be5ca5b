#pragma once

// How text from outside is shown in log lines, diagnostic messages and error
// answers: control characters are escaped, so that the text stays on one line
// and cannot end a log line and forge the next one or reorder what a reader
// sees; and a long text is cut, so that a request cannot make us echo or log
// megabytes.

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick {

// How much of a text from outside an error text or a log line repeats.
inline constexpr std::size_t echo_limit = 256;

// The text with its control characters escaped: \n, \r, \t, \0, and \u{hex}
// for the other C0 controls, DEL, the C1 controls U+0080 to U+009F ("\u{1b}",
// "\u{85}"), the line and paragraph separators U+2028 and U+2029 and the
// bidirectional controls U+202A to U+202E and U+2066 to U+2069 ("\u{202e}").
// Every other byte, quotes and backslashes included, stays as it is.
[[nodiscard]] std::string escape_controls(std::string_view text);

// True when the text holds a C0 control (NUL included), DEL, or a C1
// control (U+0080 to U+009F, as UTF-8): what no link or name handed on to
// another program should carry, since the receiver may cut the text at a
// NUL or read a line break as the start of another.
[[nodiscard]] bool has_control_characters(std::string_view text);

// The text with each such control character replaced by replacement.
[[nodiscard]] std::string replace_control_characters(std::string_view text, char replacement);

// The diagnostic form of a text: in double quotes, with control characters
// escaped as above and quotes and backslashes escaped too ("a\"b\\c\n").
[[nodiscard]] std::string quoted(std::string_view text);

// At most limit bytes of the text, cut at a character boundary; when it was
// cut, "…[N bytes]" follows, N the whole text's length.
[[nodiscard]] std::string bounded(std::string_view text, std::size_t limit = echo_limit);

// escape_controls of the text's first limit bytes, with the marker of
// bounded() after a cut: the form for text from outside in a log line.
[[nodiscard]] std::string escaped_bounded(std::string_view text, std::size_t limit = echo_limit);

// quoted() of the text's first limit bytes; after a cut the marker of
// bounded() follows the closing quote, so it cannot be taken for content.
[[nodiscard]] std::string quoted_bounded(std::string_view text, std::size_t limit = echo_limit);

}  // namespace tarnwick
