#pragma once

#include <string_view>

namespace tarnwick::host::gtk {

// The page-side bridge library (src/host/bridge/bridge.js), compiled in. It
// holds the placeholder "@TARNWICK_BRIDGE_TOKEN@" that the host replaces with
// its token before injecting it.
[[nodiscard]] std::string_view bridge_script_template();

}  // namespace tarnwick::host::gtk
