// Linux: the program runs from a folder of its own (the executable and
// _up_/), and an update archive holds a complete new copy of that folder.
// The copy is extracted beside the folder (same file system, so renames
// work), checked to hold the executable, and the two folders are swapped.

#include "desktop/updater/installer.hpp"

#include "core/log.hpp"
#include "desktop/updater/log_target.hpp"
#include "desktop/updater/settings.hpp"
#include "desktop/updater/zip_extract.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace tarnwick::desktop::updater {
namespace {

namespace fs = std::filesystem;

std::error_code last_error() { return {errno, std::generic_category()}; }

// A fresh folder beside `dir`, named after it.
Result<fs::path> make_sibling(const fs::path& dir, std::string_view role) {
    std::string pattern =
        (dir.parent_path() / ("." + dir.filename().string() + "." + std::string(role) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) return fail("cannot create a folder beside " + dir.string(), last_error());
    return fs::path(pattern);
}

// Swaps the two folders' names: atomically where the file system can, else
// with two renames (undone when the second fails).
Status swap_folders(const fs::path& current, const fs::path& fresh) {
    if (renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, current.c_str(), RENAME_EXCHANGE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS)
        return fail("cannot put the new version in place of " + current.string(), last_error());

    auto aside = make_sibling(current, "old");
    if (!aside) return std::unexpected(aside.error());
    // A folder may be renamed over an empty one.
    if (std::rename(current.c_str(), aside->c_str()) != 0) {
        const auto error = last_error();
        ::rmdir(aside->c_str());
        return fail("cannot move " + current.string() + " aside", error);
    }
    if (std::rename(fresh.c_str(), current.c_str()) != 0) {
        const auto error = last_error();
        (void)std::rename(aside->c_str(), current.c_str());
        return fail("cannot put the new version in place of " + current.string(), error);
    }
    // What was `fresh` is now empty; the old copy is in `aside`: give the
    // caller the old copy under the name it will remove.
    ::rmdir(fresh.c_str());
    if (std::rename(aside->c_str(), fresh.c_str()) != 0) {
        std::error_code ec;
        fs::remove_all(*aside, ec);
    }
    return {};
}

class FolderInstaller final : public Installer {
public:
    FolderInstaller(std::string product_name, fs::path program)
        : m_product(std::move(product_name)), m_program(std::move(program)) {}

    Result<InstallOutcome> install(std::span<const std::uint8_t> archive, const PlatformRelease&) override {
        const fs::path dir = m_program.parent_path();
        // Moving a folder needs write access to it (its ".." entry changes)
        // and to the folder that holds it.
        if (::access(dir.c_str(), W_OK | X_OK) != 0 || ::access(dir.parent_path().c_str(), W_OK | X_OK) != 0)
            return fail(m_product + " cannot update itself: its folder " + dir.string() + " is not writable. If " +
                        m_product + " was installed by your package manager, update it through your package manager.");

        auto fresh = make_sibling(dir, "update");
        if (!fresh) return std::unexpected(fresh.error());
        auto ok = fill(archive, *fresh, dir);
        if (!ok) {
            std::error_code ec;
            fs::remove_all(*fresh, ec);
            return std::unexpected(ok.error());
        }
        // `fresh` holds the old copy from here on.
        std::error_code ec;
        fs::remove_all(*fresh, ec);
        if (ec)
            log::warn(log_target, "the previous version in {} could not be removed: {}", fresh->string(), ec.message());
        log::info(log_target, "the new version is in place in {}", dir.string());
        return InstallOutcome::installed;
    }

private:
    Status fill(std::span<const std::uint8_t> archive, const fs::path& fresh, const fs::path& dir) const {
        if (auto ok = extract_zip(archive, fresh); !ok) return ok;
        const fs::path program = fresh / m_program.filename();
        struct stat info {};
        if (::stat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !(info.st_mode & S_IXUSR))
            return fail("the update archive does not hold the program `" + m_program.filename().string() + "`");
        // mkdtemp made the folder private; it takes the old folder's mode.
        struct stat old_info {};
        if (::stat(dir.c_str(), &old_info) == 0) ::chmod(fresh.c_str(), old_info.st_mode & 07777);
        return swap_folders(dir, fresh);
    }

    std::string m_product;
    fs::path m_program;
};

}  // namespace

std::unique_ptr<Installer> make_installer(const UpdaterSettings& settings, ProgramInvocation invocation) {
    return std::make_unique<FolderInstaller>(settings.product_name, std::move(invocation.program));
}

}  // namespace tarnwick::desktop::updater
