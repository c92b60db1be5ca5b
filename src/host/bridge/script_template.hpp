#pragma once

#include <string_view>

namespace tarnwick::host::bridge {

// The page-side bridge library (src/host/bridge/bridge.js), compiled in. It
// holds the placeholder "@TARNWICK_BRIDGE_TOKEN@" that page_script replaces
// with the host's token before a backend injects it.
[[nodiscard]] std::string_view script_template();

}  // namespace tarnwick::host::bridge
