/*
 * Decides whether a page may make a native call from its URL, its window and the configuration. A
 * page from the development origin passes at once. Any other needs a remote_access entry for its
 * scheme, window and host, and that entry then settles which kinds of call are open. A URL that
 * does not parse matches no entry and is refused.
 */
#include "host/access_check.hpp"

#include "host/context.hpp"

#include <boost/url/parse.hpp>

#include <algorithm>

namespace tarnwick::host {
namespace {

// scheme://host[:port], the URL's origin; empty when it has no authority.
std::string origin_of(const boost::urls::url_view& url) {
    if (!url.has_authority()) return {};
    std::string origin = std::string(url.scheme()) + "://" + std::string(url.encoded_host());
    if (url.has_port()) origin += ":" + std::string(url.port());
    return origin;
}

bool contains(const std::vector<std::string_view>& list, std::string_view item) {
    return std::ranges::find(list, item) != list.end();
}

}  // namespace

bool is_local_origin(const Context& ctx, std::string_view page_url) {
    if (!ctx.config.development) return false;
    auto url = boost::urls::parse_uri(page_url);
    if (!url) return false;
    auto origin = origin_of(*url);
    // Two URLs without an authority would both give an empty origin and compare equal, so an empty
    // one is ruled out first.
    return !origin.empty() && origin == origin_of(ctx.dev_url);
}

Status check_ipc_access(const Context& ctx, const CallSite& site, CallKind kind, std::string_view facility) {
    if (is_local_origin(ctx, site.page_url)) return {};

    auto url = boost::urls::parse_uri(site.page_url);
    const RemoteAccess* entry = nullptr;
    if (url) {
        for (const auto& candidate : ctx.config.remote_access) {
            // An entry without a scheme accepts any scheme.
            if (candidate.scheme && *candidate.scheme != url->scheme()) continue;
            if (!contains(candidate.windows, site.window_label)) continue;
            if (candidate.domain != url->encoded_host()) continue;
            // The first match decides alone; its permissions are not merged with those of a later
            // entry.
            entry = &candidate;
            break;
        }
    }
    if (!entry)
        return fail("Scope not defined for window `" + std::string(site.window_label) + "` and URL `" +
                    std::string(site.page_url) +
                    "`. This page may not call native functions (see docs/page-bridge.md, \"Who may call\").");

    switch (kind) {
        case CallKind::facility_command:
            if (!contains(entry->facilities, facility)) return fail("Not allowed by the scope");
            return {};
        case CallKind::builtin:
            if (!entry->builtins) return fail("Not allowed by the scope");
            return {};
        // The matching entry is enough here; no further permission is looked up.
        case CallKind::app_command: return {};
    }
    return {};
}

}  // namespace tarnwick::host
