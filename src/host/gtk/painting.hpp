#pragma once

// How the web process paints the page: with the graphics device through GL,
// its layers composited there too (WebKit's choice wherever it can make a
// GL context), or on the processor, in one layer.

#include <string_view>

namespace tarnwick::host::gtk {

// WebKit's own switches, read by the program and by each web process when
// they start: painting the page's tiles on the processor, and drawing the
// page in one layer instead of compositing its layers with GL.
inline constexpr const char* cpu_painting_variable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
inline constexpr const char* no_compositing_variable = "WEBKIT_DISABLE_COMPOSITING_MODE";
// The opposite of the last; a user who set it wants GL compositing.
inline constexpr const char* force_compositing_variable = "WEBKIT_FORCE_COMPOSITING_MODE";

// Before any thread starts (it sets variables of the process's
// environment, which web processes inherit): without a graphics device the
// page is painted on the processor and not composited with GL, unless the
// user set any of WebKit's switches above.
void choose_painting();

// For the start-up log: "processor" when the painting switch is on (set by
// us or by the user), "graphics device" otherwise.
[[nodiscard]] std::string_view painting_target();

// For the start-up log: "in one layer" when compositing is off (WebKit
// counts any value but "0"), "composited with GL" otherwise.
[[nodiscard]] std::string_view compositing_mode();

}  // namespace tarnwick::host::gtk
