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
#include <string>
#include <vector>

namespace tarnwick::desktop::updater {

struct UpdaterSettings;

enum class InstallOutcome {
    installed,          // the install returned: the program may restart into the new version
    installer_started,  // an installer runs now: the program ends with status 0
};

// Where one install keeps its files: a fresh folder that only this user may
// enter (0700), and in it the file the archive is downloaded into.
struct Staging {
    std::filesystem::path folder;
    std::filesystem::path archive;
};

// Thread contract: any thread; an implementation serialises its own work.
class Installer {
public:
    virtual ~Installer() = default;
    // A fresh staging folder for the next install. Errors: a program folder
    // that may not be written, a folder that cannot be made (with the
    // system's text).
    [[nodiscard]] virtual Result<Staging> stage() = 0;
    // Installs staging.archive, which has passed signature verification.
    [[nodiscard]] virtual Result<InstallOutcome> install(const Staging& staging, const PlatformRelease& release) = 0;
    // Removes the staging folder of an install that failed; the program is
    // as it was.
    virtual void discard(const Staging& staging) = 0;
    // Removes what earlier installs left (an old copy, the staging folders
    // of installs that were killed), first finishing or undoing a folder
    // swap that was cut short. Bounded: what cannot be removed after a few
    // tries is logged and left for the next call. Logs what it removed.
    virtual void remove_leftovers() = 0;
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
