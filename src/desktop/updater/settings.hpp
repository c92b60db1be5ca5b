#pragma once

// What the updater works with, taken from the embedded configuration and,
// in development builds only, from the environment:
//   TARNWICK_UPDATE_ENDPOINT       one URL that replaces the endpoint list
//                                  (plain http is allowed on a loopback address)
//   TARNWICK_UPDATE_PUBKEY         Base64 of a minisign public-key file
//   TARNWICK_UPDATE_STALL_SECONDS  how long a transfer may go without a byte
// Release builds ignore all three.

#include "core/error.hpp"
#include "host/config.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::desktop::updater {

// This build's platform: "linux"/"windows", "x86_64", key "linux-x86_64".
struct PlatformIdentity {
    std::string_view target;
    std::string_view arch;
    [[nodiscard]] std::string key() const { return std::string(target) + "-" + std::string(arch); }
};
[[nodiscard]] PlatformIdentity this_platform();

// The default time a transfer may go without receiving a byte.
inline constexpr std::chrono::seconds default_stall_timeout{60};

struct UpdaterSettings {
    std::string product_name;
    std::string current_version;
    std::vector<std::string> endpoints;
    std::string pubkey;  // Base64 of a minisign public-key file
    std::string windows_install_mode;
    std::vector<std::string> installer_args;
    std::chrono::seconds stall_timeout = default_stall_timeout;
    PlatformIdentity platform = this_platform();
};

// Looks up an environment variable (injected so tests need not touch the
// process environment).
using GetEnv = std::function<std::optional<std::string>(std::string_view)>;
[[nodiscard]] GetEnv process_env();

// The settings of this build. Errors: an override that is not usable (an
// endpoint that is neither https nor http on a loopback address, a stall
// time that is not a positive number of seconds).
[[nodiscard]] Result<UpdaterSettings> make_settings(const host::AppConfig& config, const GetEnv& env);

// https, or http to 127.0.0.0/8, [::1] or localhost.
[[nodiscard]] bool endpoint_allowed(std::string_view url, bool allow_loopback_http);

// Replaces {{current_version}}, {{target}} and {{arch}}, in this order.
[[nodiscard]] std::string expand_endpoint(std::string url, std::string_view current_version,
                                          const PlatformIdentity& platform);

}  // namespace tarnwick::desktop::updater
