#pragma once

// The pattern that a link must match before the built-in "shell"/"open"
// service hands it to the system's default handler.
//
// The matcher keeps its backtracking state on the heap, not the stack:
// std::regex recurses once per character of the subject, and a page could
// end the program with one long link (a 50,000-character "mailto:" link
// overflowed the UI thread's stack). Matching is linear for patterns of the
// configured kind; a pathological pattern or subject makes the matcher give
// up, and the link counts as not matching. Thread-safe once compiled.

#include "core/error.hpp"

#include <memory>
#include <string_view>

namespace tarnwick::host {

class LinkPattern {
public:
    // ECMAScript-style syntax as the configuration writes it: "^", groups,
    // alternation, "\w" (ASCII letters, digits and "_"), "." (any character
    // but a line break).
    [[nodiscard]] static Result<LinkPattern> compile(std::string_view pattern);
    // A pattern that matches nothing.
    LinkPattern();

    // True when link matches from its first character on (the match may end
    // before the link does), as if the pattern began with "^".
    [[nodiscard]] bool matches(std::string_view link) const;

private:
    struct Compiled;
    explicit LinkPattern(std::shared_ptr<const Compiled> compiled) : m_compiled(std::move(compiled)) {}
    std::shared_ptr<const Compiled> m_compiled;  // shared: copies of a context share one pattern
};

}  // namespace tarnwick::host
