/*
 * Builds the application's configuration once from literals and from the TARNWICK_ macros, which
 * vary the URLs, the development flag, the remote domain and the updater settings between builds.
 * make() fills a fresh object, and embedded_config() keeps the result and hands out a reference to
 * it.
 */
#include "embedded_config.hpp"

#include <array>

// Set by the build for each flavour (config/CMakeLists.txt).
#ifndef TARNWICK_RELEASE_URL
#error "TARNWICK_RELEASE_URL must be defined by the build"
#endif

namespace tarnwick::config {
namespace {

// The size is 32 x 32 pixels at 4 bytes each, 4096, and must agree with window_icon_size below.
// Surplus bytes in the include fail to compile, but missing ones silently become zeros.
constexpr std::array<std::uint8_t, 4096> window_icon = {
#include "window_icon.inc"
};

host::AppConfig make() {
    using namespace std::string_view_literals;
    host::AppConfig c;
    c.package = {
        .product_name = "Tarnwick",
        .version = "2.2.0",
        .identifier = "com.quenfall.tarnwick",
        .authors = "you",
        .description = "A desktop companion for live streamers.",
    };
    c.window = {
        .label = "main",
        .page = "index.html",
        .title = "Tarnwick",
        .user_agent = "Tarnwick",
        .width = 800,
        .height = 800,
        .min_width = 750,
        .min_height = 750,
    };
    c.release_url = TARNWICK_RELEASE_URL;
    c.dev_url = TARNWICK_DEV_URL;
    c.development = TARNWICK_DEVELOPMENT != 0;
    c.remote_access = {{
        .scheme = std::nullopt,
        .domain = TARNWICK_REMOTE_DOMAIN,
        .windows = {"main"},
        .facilities = {"autostart", "window-state", "single-instance"},
        .builtins = true,
    }};
    c.builtins = {
        {"app", {"getAppName", "getAppVersion", "getHostVersion"}},
        {"process", {"relaunch", "exit"}},
        {"os", {"platform", "version", "osType", "arch", "tempdir", "locale"}},
        {"globalShortcut", {"register", "registerAll", "unregister", "unregisterAll", "isRegistered"}},
        {"dialog", {"messageDialog", "askDialog"}},
        {"shell", {"open"}},
        {"window", {"scaleFactor",  "innerPosition",  "outerPosition",  "innerSize",         "outerSize",
                    "isFullscreen", "isMinimized",    "isMaximized",    "isFocused",         "isDecorated",
                    "isResizable",  "isMaximizable",  "isMinimizable",  "isClosable",        "isVisible",
                    "title",        "currentMonitor", "primaryMonitor", "availableMonitors", "theme"}},
        {"notification", {}},
        {"event", {"listen", "unlisten", "emit"}},
    };
    // The closing .+ needs one more character after the \w+ part: "tel:5" does not match, while
    // "tel:55" does, because \w+ gives one digit back. A "file:" link matches no alternative.
    c.link_pattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";
    c.file_scope = {"$RESOURCE/*"};
    c.resources = {"../streamdeck"};
    c.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
    c.window_icon_rgba = window_icon;
    c.window_icon_size = 32;
    c.updater = {
        .active = TARNWICK_SELF_UPDATE != 0,
        .dialog = true,
        .endpoints = {TARNWICK_UPDATE_ENDPOINT},
        .pubkey = TARNWICK_UPDATE_PUBKEY,
        .windows_install_mode = "passive",
        .installer_args = {},
    };
    return c;
}

}  // namespace

const host::AppConfig& embedded_config() {
    // Built by the first call, even if several threads arrive together. Every later call returns
    // this same object, so references to it hold until static objects are destroyed at exit.
    static const host::AppConfig config = make();
    return config;
}

}  // namespace tarnwick::config
