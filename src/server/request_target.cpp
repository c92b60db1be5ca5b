#include "server/request_target.hpp"

#include "core/ascii.hpp"

namespace tarnwick::server {
namespace {

// The scheme of an absolute URI ("http" of "http://..."), or empty.
std::string_view scheme_of(std::string_view target) {
    const auto colon = target.find(':');
    if (colon == std::string_view::npos || colon == 0 || !ascii::is_alpha(target[0])) return {};
    const std::string_view scheme = target.substr(0, colon);
    for (const char c : scheme)
        if (!ascii::is_alnum(c) && c != '+' && c != '-' && c != '.') return {};
    return scheme;
}

}  // namespace

// Split by hand rather than by a URL parser: the path and query are handed
// on exactly as the origin form would carry them, characters that browsers
// send unescaped included, for the routes to read as they always do.
std::optional<RequestTarget> read_request_target(std::string_view target) {
    const std::string_view scheme = scheme_of(target);
    if (target.starts_with('/') || scheme.empty()) return RequestTarget{std::string(target), std::nullopt};
    if (!ascii::iequals(scheme, "http") && !ascii::iequals(scheme, "https")) return std::nullopt;
    std::string_view rest = target.substr(scheme.size() + 1);
    if (!rest.starts_with("//")) return std::nullopt;
    rest.remove_prefix(2);

    const auto authority_end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authority_end);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (authority.empty() || authority.starts_with(':')) return std::nullopt;

    std::string_view after = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
    after = after.substr(0, after.find('#'));  // a fragment is never sent; ignore one if it is
    RequestTarget read{.origin_form = after.starts_with('/') ? std::string(after) : "/" + std::string(after),
                       .authority = std::string(authority)};
    return read;
}

}  // namespace tarnwick::server
