#include "platform/graphics_device.hpp"

#include <unistd.h>

#include <system_error>

namespace tarnwick::platform {

bool has_graphics_device(const std::filesystem::path& dev) {
    std::error_code ec;
    if (std::filesystem::exists(dev / "nvidiactl", ec)) return true;
    for (std::filesystem::directory_iterator it(dev / "dri", ec), end; !ec && it != end; it.increment(ec)) {
        // A node the user may not open (not in its group) is as good as
        // none: Mesa falls back to its software renderer.
        if (it->path().filename().string().starts_with("renderD") && ::access(it->path().c_str(), R_OK | W_OK) == 0)
            return true;
    }
    return false;
}

}  // namespace tarnwick::platform
