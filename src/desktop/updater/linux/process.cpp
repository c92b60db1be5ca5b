// Linux: this platform's name in the release manifest, and the restart
// after an update.

#include "platform/linux/process.hpp"
#include "desktop/updater/installer.hpp"
#include "desktop/updater/settings.hpp"

namespace tarnwick::desktop::updater {

PlatformIdentity this_platform() { return {"linux", "x86_64"}; }

Status restart_after_exit(const ProgramInvocation& invocation) {
    auto started = platform::start_after_exit(invocation);
    if (!started) return fail("Failed to start the program again", started.error().code);
    return {};
}

}  // namespace tarnwick::desktop::updater
