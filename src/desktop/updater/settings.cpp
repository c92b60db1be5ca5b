/*
 * Builds the updater's settings from the embedded configuration, then lets environment variables
 * override them in development builds. The environment is reached through an injected lookup, and
 * an endpoint override must pass the URL check before it replaces the list.
 */
#include "desktop/updater/settings.hpp"

#include "platform/environment.hpp"

#include <boost/url/parse.hpp>

#include <charconv>

namespace tarnwick::desktop::updater {

GetEnv process_env() {
    return [](std::string_view name) -> std::optional<std::string> {
        auto value = platform::environment_variable(name);
        // A variable set to nothing counts as unset, so an empty override leaves the configured
        // value in place.
        if (!value || value->empty()) return std::nullopt;
        return value;
    };
}

bool endpoint_allowed(std::string_view url, bool allow_loopback_http) {
    auto parsed = boost::urls::parse_absolute_uri(url);
    if (!parsed || !parsed->has_authority()) return false;
    if (parsed->scheme_id() == boost::urls::scheme::https) return true;
    if (!allow_loopback_http || parsed->scheme_id() != boost::urls::scheme::http) return false;
    switch (parsed->host_type()) {
        case boost::urls::host_type::ipv4: return parsed->host_ipv4_address().to_bytes()[0] == 127;
        case boost::urls::host_type::ipv6: return parsed->host_ipv6_address().is_loopback();
        case boost::urls::host_type::name: return parsed->encoded_host() == "localhost";
        default: return false;
    }
}

std::string expand_endpoint(std::string url, std::string_view current_version, const PlatformIdentity& platform) {
    auto replace_all = [&url](std::string_view from, std::string_view to) {
        // The search resumes behind the inserted text, so a value that contains its own
        // placeholder cannot loop for ever.
        for (auto pos = url.find(from); pos != std::string::npos; pos = url.find(from, pos + to.size()))
            url.replace(pos, from.size(), to);
    };
    // Each pass also scans what earlier passes inserted. With version 1.2.0 on linux,
    // "/{{target}}-{{arch}}/{{current_version}}" becomes "/linux-x86_64/1.2.0".
    replace_all("{{current_version}}", current_version);
    replace_all("{{target}}", platform.target);
    replace_all("{{arch}}", platform.arch);
    return url;
}

Result<UpdaterSettings> make_settings(const host::AppConfig& config, const GetEnv& env) {
    UpdaterSettings settings;
    settings.product_name = config.package.product_name;
    settings.current_version = config.package.version;
    for (auto endpoint : config.updater.endpoints) settings.endpoints.emplace_back(endpoint);
    settings.pubkey = config.updater.pubkey;
    settings.windows_install_mode = config.updater.windows_install_mode;
    for (auto arg : config.updater.installer_args) settings.installer_args.emplace_back(arg);
    // Leaving here keeps the environment from being consulted at all outside development builds.
    if (!config.development) return settings;

    if (auto endpoint = env("TARNWICK_UPDATE_ENDPOINT")) {
        // The check needs the expanded form, because the braces of a placeholder are not legal in
        // a URL. What gets stored below is the text with its placeholders still in it.
        if (!endpoint_allowed(expand_endpoint(*endpoint, settings.current_version, settings.platform), true))
            return fail("TARNWICK_UPDATE_ENDPOINT must be an https URL, or an http URL on a loopback address");
        settings.endpoints = {*endpoint};
    }
    if (auto pubkey = env("TARNWICK_UPDATE_PUBKEY")) settings.pubkey = *pubkey;
    if (auto stall = env("TARNWICK_UPDATE_STALL_SECONDS")) {
        unsigned seconds = 0;
        auto [end, ec] = std::from_chars(stall->data(), stall->data() + stall->size(), seconds);
        // The number must fill the whole text: "30" is accepted, while "30s" stops early, "-5"
        // does not parse as unsigned, and a value too large for unsigned sets ec. Zero parses but
        // is refused separately.
        if (ec != std::errc{} || end != stall->data() + stall->size() || seconds == 0)
            return fail("TARNWICK_UPDATE_STALL_SECONDS must be a positive number of seconds");
        settings.stall_timeout = std::chrono::seconds(seconds);
    }
    return settings;
}

}  // namespace tarnwick::desktop::updater
