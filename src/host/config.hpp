#pragma once

// The application configuration that the host is built from. The program
// compiles one constant of this shape in (config/embedded_config.cpp); the
// host parses what needs parsing once at start-up (host/context.hpp).

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tarnwick::host {

struct PackageInfo {
    std::string_view product_name;
    std::string_view version;  // semantic version text
    std::string_view identifier;
    std::string_view authors;
    std::string_view description;
};

struct WindowConfig {
    std::string_view label;
    std::string_view page;  // "index.html" stands for the page location's root
    std::string_view title;
    std::string_view user_agent;
    double width = 800;
    double height = 800;
    double min_width = 0;
    double min_height = 0;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool fullscreen = false;
    bool maximized = false;
    bool visible = true;
    bool focus = true;
    bool decorations = true;
    bool transparent = false;
    bool always_on_top = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    bool center = false;
    bool file_drop = true;
};

// One grant of native calls to remote pages.
struct RemoteAccess {
    std::optional<std::string_view> scheme;  // unset: any scheme
    std::string_view domain;
    std::vector<std::string_view> windows;
    std::vector<std::string_view> facilities;  // names of the facilities whose commands it may call
    bool builtins = false;
};

// A built-in page service group and the operations it offers; every other
// operation of an existing group is refused, and groups not listed here do
// not exist.
struct BuiltinGroup {
    std::string_view name;
    std::vector<std::string_view> allowed;
};

struct UpdaterConfig {
    bool active = false;
    bool dialog = false;
    std::vector<std::string_view> endpoints;
    std::string_view pubkey;                // Base64 of a minisign public-key file
    std::string_view windows_install_mode;  // "passive", "quiet" or "basic"
    std::vector<std::string_view> installer_args;
};

struct AppConfig {
    PackageInfo package;
    WindowConfig window;
    std::string_view release_url;  // the hosted web application's root
    std::string_view dev_url;      // the development web server's root
    bool development = false;      // shows dev_url, and counts it as the program's own origin
    std::vector<RemoteAccess> remote_access;
    std::vector<BuiltinGroup> builtins;
    std::string_view link_pattern;  // links the shell may open
    std::vector<std::string_view> file_scope;
    std::vector<std::string_view> resources;
    std::vector<std::string_view> icons;
    std::span<const std::uint8_t> window_icon_rgba;  // 32 x 32, 8-bit RGBA
    std::uint32_t window_icon_size = 32;
    UpdaterConfig updater;
};

}  // namespace tarnwick::host
