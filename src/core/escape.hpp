#pragma once

// How text from outside is shown in log lines and diagnostic messages:
// control characters are escaped, so that the text stays on one line and
// cannot end a log line and forge the next one.

#include <string>
#include <string_view>

namespace tarnwick {

// The text with its control characters escaped: \n, \r, \t, \0, and \u{hex}
// for the other C0 controls, DEL and U+0080 to U+009F ("\u{1b}"). Every other
// byte, quotes and backslashes included, stays as it is.
[[nodiscard]] std::string escape_controls(std::string_view text);

// The diagnostic form of a text: in double quotes, with control characters
// escaped as above and quotes and backslashes escaped too ("a\"b\\c\n").
[[nodiscard]] std::string quoted(std::string_view text);

}  // namespace tarnwick
