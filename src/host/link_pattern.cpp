#include "host/link_pattern.hpp"

#include <boost/regex.hpp>

#include <stdexcept>

namespace tarnwick::host {

// cpp_regex_traits reads character classes from the C++ global locale, which
// the program leaves at "C": "\w" is ASCII on every platform, whatever
// setlocale() the toolkit made (the Windows default traits would follow the
// user's code page instead).
struct LinkPattern::Compiled {
    boost::basic_regex<char, boost::cpp_regex_traits<char>> regex;
};

LinkPattern::LinkPattern() = default;

Result<LinkPattern> LinkPattern::compile(std::string_view pattern) {
    try {
        auto compiled = std::make_shared<Compiled>();
        compiled->regex.assign(pattern.begin(), pattern.end(), boost::regex_constants::perl);
        return LinkPattern(std::move(compiled));
    } catch (const boost::regex_error& e) {
        return fail("invalid link pattern `" + std::string(pattern) + "`", e.what());
    }
}

bool LinkPattern::matches(std::string_view link) const {
    if (!m_compiled) return false;
    // match_continuous pins the match to the first character even if the
    // pattern itself were not anchored; match_not_dot_newline keeps "." off
    // line breaks, as in ECMAScript.
    const auto flags = boost::regex_constants::match_continuous | boost::regex_constants::match_not_dot_newline;
    try {
        return boost::regex_search(link.begin(), link.end(), m_compiled->regex, flags);
    } catch (const std::runtime_error&) {
        // The matcher's own limits (states visited, memory) were reached:
        // a link it cannot judge is not opened.
        return false;
    }
}

}  // namespace tarnwick::host
