#pragma once

// Installs a verified update archive. One implementation per OS, chosen by
// CMake: Linux swaps the program's folder for the archive's copy of it
// (linux/folder_installer.cpp); Windows starts the installer inside the
// archive (windows/installer.cpp). Called off the UI thread.

#include "core/error.hpp"
#include "desktop/updater/platform_release.hpp"
#include "platform/process.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tarnwick::desktop::updater {

struct UpdaterSettings;

enum class InstallOutcome {
    installed,          // the install returned: the program may restart into the new version
    installer_started,  // an installer runs now: the program ends with status 0
};

class Installer {
public:
    virtual ~Installer() = default;
    // archive has passed signature verification.
    [[nodiscard]] virtual Result<InstallOutcome> install(std::span<const std::uint8_t> archive,
                                                         const PlatformRelease& release) = 0;
};

// The program file and its arguments, as this copy was started: captured at
// start-up (platform::current_invocation), before an update can replace the
// file.
using platform::ProgramInvocation;

// This OS's installer for the program of `invocation`.
[[nodiscard]] std::unique_ptr<Installer> make_installer(const UpdaterSettings& settings, ProgramInvocation invocation);

// Starts the program again once this process has ended (so the new copy
// does not find this one running and hand over to it); the caller then ends
// this process.
[[nodiscard]] Status restart_after_exit(const ProgramInvocation& invocation);

}  // namespace tarnwick::desktop::updater
