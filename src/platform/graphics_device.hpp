#pragma once

// Whether this machine has a graphics device that a process of ours may
// render with. Linux only (linux/graphics_device.cpp): the GTK backend asks
// it to choose how the web process paints.

#include <filesystem>

namespace tarnwick::platform {

// A DRM render node under <dev>/dri ("renderD128", ...) that this process
// may open for reading and writing, or the control device of NVIDIA's own
// driver (<dev>/nvidiactl), which renders without one. Without either, GL
// comes only from Mesa's software renderer.
[[nodiscard]] bool has_graphics_device(const std::filesystem::path& dev = "/dev");

}  // namespace tarnwick::platform
