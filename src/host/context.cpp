/*
 * Turns the raw configuration into a Context, parsing the version, the two page addresses, the
 * update endpoints and the link pattern in turn. The first part that does not parse ends the work
 * and its error is returned, so a caller never sees a half-filled Context.
 */
#include "host/context.hpp"

#include <boost/url/parse.hpp>

namespace tarnwick::host {
namespace {

Result<boost::urls::url> parse_url(std::string_view what, std::string_view text) {
    // This grammar needs a scheme and allows no fragment: a bare "/index.html" fails, and so does
    // an address ending in "#top".
    auto parsed = boost::urls::parse_absolute_uri(text);
    if (!parsed)
        return fail("invalid " + std::string(what) + " URL `" + std::string(text) + "`", parsed.error().message());
    // The parse result only views text; the url made here owns a copy.
    return boost::urls::url(*parsed);
}

}  // namespace

Result<Context> make_context(const AppConfig& config) {
    Context ctx;
    ctx.config = config;
    auto version = Version::parse(config.package.version);
    if (!version) return fail("invalid package version `" + std::string(config.package.version) + "`", version.error());
    ctx.version = std::move(*version);

    auto release = parse_url("release page", config.release_url);
    if (!release) return std::unexpected(release.error());
    ctx.release_url = std::move(*release);
    auto dev = parse_url("development page", config.dev_url);
    if (!dev) return std::unexpected(dev.error());
    ctx.dev_url = std::move(*dev);

    for (auto endpoint : config.updater.endpoints) {
        auto url = parse_url("update endpoint", endpoint);
        if (!url) return std::unexpected(url.error());
        ctx.update_endpoints.push_back(std::move(*url));
    }
    auto link_pattern = LinkPattern::compile(config.link_pattern);
    if (!link_pattern) return std::unexpected(link_pattern.error());
    ctx.link_pattern = std::move(*link_pattern);
    return ctx;
}

}  // namespace tarnwick::host
