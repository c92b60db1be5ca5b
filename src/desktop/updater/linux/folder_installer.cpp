// Linux: the program runs from a folder of its own (the executable and
// _up_/), and an update archive holds a complete new copy of that folder.
// The copy is extracted into a staging folder beside the program's folder,
// checked to hold the executable, and the two folders are swapped
// (folder_swap.hpp); the old copy is removed afterwards, off the path to
// "DONE".

#include "desktop/updater/installer.hpp"

#include "core/log.hpp"
#include "desktop/updater/linux/folder_swap.hpp"
#include "desktop/updater/log_target.hpp"
#include "desktop/updater/os_failure.hpp"
#include "desktop/updater/settings.hpp"
#include "desktop/updater/zip_extract.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace tarnwick::desktop::updater {
namespace {

namespace fs = std::filesystem;
using linux_install::StagingNames;

// How often a removal of an old copy is tried before it is left for the
// next start. Bounded because on some file systems (FUSE's, for a file that
// a process still holds open) an unlink makes a new hidden file, and a
// removal that chases them never ends.
constexpr int removal_tries = 3;
constexpr std::chrono::milliseconds removal_pause{200};

std::error_code errno_code() { return {errno, std::generic_category()}; }

// One pass over a tree: each folder is read to its end before anything in
// it is removed, so entries that appear meanwhile wait for the next pass.
std::error_code remove_pass(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? std::error_code() : errno_code();
    if (!S_ISDIR(info.st_mode))
        return ::unlink(path.c_str()) == 0 || errno == ENOENT ? std::error_code() : errno_code();
    std::vector<fs::path> names;
    std::error_code listed;
    for (auto it = fs::directory_iterator(path, listed); !listed && it != fs::directory_iterator();
         it.increment(listed))
        names.push_back(it->path());
    if (listed) return listed;
    std::error_code first;
    for (const auto& name : names) {
        if (auto error = remove_pass(name); error && !first) first = error;
    }
    if (::rmdir(path.c_str()) != 0 && errno != ENOENT && !first) first = errno_code();
    return first;
}

std::error_code remove_bounded(const fs::path& path) {
    std::error_code error;
    for (int attempt = 0; attempt < removal_tries; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(removal_pause);
        error = remove_pass(path);
        if (!error) return {};
    }
    return error;
}

class FolderInstaller final : public Installer {
public:
    FolderInstaller(std::string product_name, fs::path program)
        : m_product(std::move(product_name)), m_program(std::move(program)), m_dir(m_program.parent_path()) {}

    Result<Staging> stage() override {
        // Moving a folder needs write access to it (its ".." entry changes)
        // and to the folder that holds it.
        if (::access(m_dir.c_str(), W_OK | X_OK) != 0 || ::access(m_dir.parent_path().c_str(), W_OK | X_OK) != 0)
            return fail(m_product + " cannot update itself: its folder " + m_dir.string() + " is not writable. If " +
                        m_product + " was installed by your package manager, update it through your package manager.");
        // mkdtemp makes the folder 0700 whatever the umask: the archive in
        // it is verified and then read again, and nobody else may change it
        // in between.
        std::string pattern = (m_dir.parent_path() / ("." + m_dir.filename().string() + ".update-XXXXXX")).string();
        if (!::mkdtemp(pattern.data()))
            return os_failure("cannot create a folder beside " + m_dir.string(), errno_code());
        const StagingNames names{pattern};
        const std::lock_guard lock(m_mutex);
        m_active.insert(names.folder);
        return Staging{names.folder, names.archive()};
    }

    Result<InstallOutcome> install(const Staging& staging, const PlatformRelease&) override {
        const std::lock_guard lock(m_mutex);
        const StagingNames names{staging.folder};
        if (auto ok = fill(staging, names); !ok) return std::unexpected(ok.error());
        // Swapped or not, the folder is the sweep's from here on (the old
        // copy is in it, or the install failed and is discarded).
        m_active.erase(staging.folder);
        log::info(log_target, "putting the new version in place of {}", m_dir.string());
        if (auto ok = linux_install::swap_into_place(m_dir, names); !ok) return std::unexpected(ok.error());
        log::info(log_target, "the new version is in place in {}", m_dir.string());
        return InstallOutcome::installed;
    }

    void discard(const Staging& staging) override {
        const std::lock_guard lock(m_mutex);
        m_active.erase(staging.folder);
        remove_logged(staging.folder, "the unfinished update");
    }

    void remove_leftovers() override {
        const std::lock_guard lock(m_mutex);
        std::vector<fs::path> found;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(m_dir.parent_path(), ec)) {
            if (linux_install::is_staging_name(m_dir, entry.path().filename().string()) &&
                !m_active.contains(entry.path()))
                found.push_back(entry.path());
        }
        if (ec) log::warn(log_target, "cannot list {}: {}", m_dir.parent_path().string(), ec.message());
        for (const auto& folder : found) {
            if (linux_install::repair_swap(m_dir, StagingNames{folder}))
                log::warn(log_target, "{} was missing after an interrupted update; put back from {}", m_dir.string(),
                          folder.string());
            remove_logged(folder, "what an earlier update left");
        }
    }

private:
    Status fill(const Staging& staging, const StagingNames& names) const {
        const fs::path fresh = names.fresh();
        if (::mkdir(fresh.c_str(), 0700) != 0) return os_failure("cannot create " + fresh.string(), errno_code());
        log::info(log_target, "extracting the update into {}", fresh.string());
        if (auto ok = extract_zip(staging.archive, fresh); !ok) return ok;
        const fs::path program = fresh / m_program.filename();
        struct stat info {};
        if (::stat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !(info.st_mode & S_IXUSR))
            return fail("the update archive does not hold the program `" + m_program.filename().string() + "`");
        // The new folder takes the old folder's mode.
        struct stat old_info {};
        if (::stat(m_dir.c_str(), &old_info) == 0 && ::chmod(fresh.c_str(), old_info.st_mode & 07777) != 0)
            return os_failure("cannot set the permissions of " + fresh.string(), errno_code());
        // The archive is not needed any more; its space may be.
        (void)::unlink(staging.archive.c_str());
        // From here on `new` is complete: a start that finds the program's
        // folder missing may put it in place.
        const int marker = ::open(names.marker().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (marker < 0) return os_failure("cannot write " + names.marker().string(), errno_code());
        ::close(marker);
        return {};
    }

    static void remove_logged(const fs::path& folder, std::string_view what) {
        if (auto error = remove_bounded(folder))
            log::warn(log_target, "{} in {} could not be removed ({}); the next start tries again", what,
                      folder.string(), error.message());
        else
            log::info(log_target, "removed {} in {}", what, folder.string());
    }

    std::string m_product;
    fs::path m_program;
    fs::path m_dir;
    std::mutex m_mutex;
    std::set<fs::path> m_active;  // staging folders of installs under way: not leftovers
};

}  // namespace

std::unique_ptr<Installer> make_installer(const UpdaterSettings& settings, ProgramInvocation invocation) {
    return std::make_unique<FolderInstaller>(settings.product_name, std::move(invocation.program));
}

}  // namespace tarnwick::desktop::updater
