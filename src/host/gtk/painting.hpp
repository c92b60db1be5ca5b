#pragma once

// How the web process paints the page: with the graphics device through GL
// (WebKit's choice wherever it can make a GL context), or on the processor.

#include <string_view>

namespace tarnwick::host::gtk {

// WebKit's own switch, read by each web process when it starts.
inline constexpr const char* cpu_painting_variable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// Before any thread starts (it sets a variable of the process's
// environment, which web processes inherit): without a graphics device the
// page is painted on the processor, unless the user set WebKit's switch.
void choose_painting();

// For the start-up log: "processor" when the switch is on (set by us or by
// the user), "graphics device" otherwise.
[[nodiscard]] std::string_view painting_target();

}  // namespace tarnwick::host::gtk
