// Windows: the update archive holds an installer. It is downloaded into a
// fresh ".tmp..." folder under the temporary folder (the staging folder),
// extracted there after its signature is good, and the first "exe" or
// "msi" entry decides: an exe is opened through the shell with the
// install-mode arguments, an msi goes through the elevated update task when
// the release asks for it and the task exists, else through a hidden
// PowerShell that waits for msiexec and starts the program again, else
// through msiexec directly.

#include "desktop/updater/installer.hpp"

#include "core/log.hpp"
#include "desktop/updater/log_target.hpp"
#include "desktop/updater/settings.hpp"
#include "desktop/updater/windows/process.hpp"
#include "desktop/updater/windows_plan.hpp"
#include "desktop/updater/zip_extract.hpp"
#include "platform/windows/os_error.hpp"
#include "platform/windows/system_message.hpp"

#include <windows.h>
#include <shellapi.h>

#include <random>

namespace tarnwick::desktop::updater {
namespace {

namespace fs = std::filesystem;

// The archive's name in the staging folder, beside what it unpacks to (the
// first exe or msi decides, so this name never does).
constexpr const char* archive_name = ".tarnwick-update.zip";

std::error_code last_os_error() { return platform::win_error(::GetLastError()); }

// A fresh folder under the temporary folder: ".tmp" and random characters.
Result<fs::path> make_temp_folder() {
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) return fail("cannot find the temporary folder", ec);
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = ".tmp";
        for (int i = 0; i < 10; ++i) name += alphabet[random() % (sizeof alphabet - 1)];
        if (fs::create_directory(base / name, ec)) return base / name;
        if (ec) return fail("cannot create a folder in " + base.string() + ": " + ec.message(), ec);
    }
    return fail("cannot create a folder in " + base.string());
}

class WindowsInstaller final : public Installer {
public:
    WindowsInstaller(std::string mode, std::vector<std::string> extra, ProgramInvocation invocation)
        : m_mode(std::move(mode)), m_extra(std::move(extra)), m_invocation(std::move(invocation)) {}

    Result<Staging> stage() override {
        auto folder = make_temp_folder();
        if (!folder) return std::unexpected(folder.error());
        return Staging{*folder, *folder / archive_name};
    }

    Result<InstallOutcome> install(const Staging& staging, const PlatformRelease& release) override {
        const fs::path& folder = staging.folder;
        if (auto ok = extract_zip(staging.archive, folder); !ok) return std::unexpected(ok.error());
        std::error_code ec;
        fs::remove(staging.archive, ec);

        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            auto kind = installer_kind(entry.path());
            if (!kind) continue;
            if (*kind == InstallerKind::exe) return run_exe(entry.path());
            return run_msi(entry.path(), folder, release);
        }
        if (ec) return fail("cannot list " + folder.string() + ": " + ec.message(), ec);
        return InstallOutcome::installed;  // no installer: nothing was started
    }

    void discard(const Staging& staging) override {
        std::error_code ec;
        fs::remove_all(staging.folder, ec);
        if (ec) log::warn(log_target, "{} could not be removed: {}", staging.folder.string(), ec.message());
    }

    // The staging folder of an install that went ahead holds the installer
    // that runs once this program has ended, and stays; its ".tmp" name is
    // one other programs use too, so nothing here removes such folders.
    void remove_leftovers() override {}

private:
    Result<InstallOutcome> run_exe(const fs::path& exe) const {
        const std::wstring parameters = platform::windows::to_wide(exe_parameters(m_mode, m_extra));
        const auto result = reinterpret_cast<INT_PTR>(
            ShellExecuteW(nullptr, L"open", exe.wstring().c_str(), parameters.c_str(), nullptr, SW_SHOW));
        if (result <= 32) {
            const auto error = last_os_error();
            return fail("Failed to start the installer " + exe.string() + ": " + error.message(), error);
        }
        return InstallOutcome::installer_started;
    }

    Result<InstallOutcome> run_msi(fs::path msi, const fs::path& folder, const PlatformRelease& release) const {
        if (release.with_elevated_task) {
            auto task = run_elevated_task(msi, folder);
            if (!task) return std::unexpected(task.error());
            if (task->ran) return InstallOutcome::installer_started;
            // The task did not run it: the package is installed from where
            // it lies now.
            msi = task->package;
        }
        auto powershell =
            start_process(powershell_program(),
                          powershell_msi_args(msi, m_mode, m_extra, m_invocation.program, m_invocation.args), true);
        if (powershell) return InstallOutcome::installer_started;
        // No PowerShell: the installer alone, without the restart after it.
        auto msiexec = start_process("msiexec.exe", msiexec_args(msi, m_mode, m_extra), false);
        if (!msiexec)
            return fail("Failed to start the installer " + msi.string() + ": " + msiexec.error().cause,
                        msiexec.error().code);
        return InstallOutcome::installer_started;
    }

    struct TaskOutcome {
        bool ran = false;  // the task runs the package
        fs::path package;  // where the package lies now
    };

    // Tries the elevated update task. Errors: the package could not be
    // moved for it, or the scheduler could not be started to run it.
    Result<TaskOutcome> run_elevated_task(const fs::path& msi, const fs::path& folder) const {
        const std::string task = elevated_task_name(m_invocation.program);
        auto exists = run_and_wait("schtasks", schtasks_query_args(task));
        if (!exists || *exists != 0) return TaskOutcome{false, msi};
        // The task installs the package from a fixed place beside the
        // temporary folder, named after the program.
        fs::path target = folder.parent_path() / m_invocation.program.filename();
        target.replace_extension(".msi");
        if (!MoveFileExW(msi.wstring().c_str(), target.wstring().c_str(), MOVEFILE_REPLACE_EXISTING))
            return fail("Unable to move update MSI", last_os_error());
        auto ran = run_and_wait("schtasks", schtasks_run_args(task));
        if (!ran) return fail("failed to start updater task", ran.error().cause);
        if (*ran != 0) log::warn(log_target, "the task \"{}\" did not run (exit code {})", task, *ran);
        return TaskOutcome{*ran == 0, target};
    }

    std::string m_mode;
    std::vector<std::string> m_extra;
    ProgramInvocation m_invocation;
};

}  // namespace

std::unique_ptr<Installer> make_installer(const UpdaterSettings& settings, ProgramInvocation invocation) {
    return std::make_unique<WindowsInstaller>(settings.windows_install_mode, settings.installer_args,
                                              std::move(invocation));
}

}  // namespace tarnwick::desktop::updater
