// The Linux install as a whole against a real release server: modes that do
// not follow the umask, a full disk and a read-only folder, what a killed
// install leaves and how the next start clears it, and a kill inside the
// two-rename swap of a file system without RENAME_EXCHANGE.

#include "desktop/updater/installer.hpp"

#include "support/umask.hpp"
#include "support/update_task_fixture.hpp"

#include <gtest/gtest.h>

#include <future>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::desktop::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::RecordingUi;
using testing::Release;
using testing::UpdateTask;

mode_t mode_of(const fs::path& path) { return tarnwick::testing::mode_of(path.c_str()); }

// A file system mounted for one test and unmounted when it ends; the
// reason it could not be mounted otherwise.
class Mount {
public:
    static Result<Mount> make(const std::vector<std::string>& mount_command, const fs::path& at) {
        if (::geteuid() != 0) return fail("mounting needs root");
        auto mounted = e2e::run_capture(mount_command, {});
        if (!mounted) return fail("`" + mount_command.front() + " ...` failed here");
        return Mount(at);
    }
    Mount(Mount&& other) noexcept : m_at(std::exchange(other.m_at, {})) {}
    Mount& operator=(Mount&&) = delete;
    ~Mount() {
        if (!m_at.empty()) (void)e2e::run_capture({"umount", "-l", m_at.string()}, {});
    }

private:
    explicit Mount(fs::path at) : m_at(std::move(at)) {}
    fs::path m_at;
};

// The folder that holds the program's folder, emptied and mounted anew.
Result<Mount> mount_apps(const fs::path& apps, std::vector<std::string> command) {
    fs::remove_all(apps);
    fs::create_directories(apps);
    command.push_back(apps.string());
    return Mount::make(command, apps);
}

TEST_F(UpdateTask, ModesDoNotFollowTheUmask) {
    publish(m_release_key);
    const mode_t previous = ::umask(0);
    RecordingUi ui;
    ui.answers = {true, false};
    run_update(m_settings, parts(), ui);

    auto installer = make_installer(m_settings, {m_app / "tarnwick", {}});
    auto staging = installer->stage();
    ::umask(previous);
    ASSERT_TRUE(staging) << staging.error().chain();
    EXPECT_EQ(mode_of(staging->folder), 0700u);
    installer->discard(*staging);

    ASSERT_EQ(ui.statuses, (std::vector<std::string>{"DOWNLOADED", "DONE"}));
    EXPECT_EQ(read_file(m_app / "_up_" / "version.txt"), "new");
    const std::pair<const char*, mode_t> expected[] = {
        {"tarnwick", 0755},         {"_up_", 0755},          {"_up_/streamdeck", 0755},
        {"_up_/version.txt", 0644}, {"web-extension", 0755}, {"web-extension/libtarnwick-web.so", 0644},
    };
    for (const auto& [path, mode] : expected) EXPECT_EQ(mode_of(m_app / path), mode) << path;
    EXPECT_EQ(siblings(), std::vector<std::string>{});
}

// What a killed install leaves beside the program's folder, and the
// folder itself, as the next start finds them.
TEST_F(UpdateTask, TheNextStartRemovesLeftoversAndFinishesOrUndoesACutSwap) {
    struct Case {
        const char* name;
        bool program_there;
        std::vector<std::string> staging;  // made in .tarnwick.update-test: folders, "swapping" a file
        const char* version_after;         // of the program's folder after the sweep
    } cases[] = {
        {"killed while downloading", true, {"update.zip"}, "old"},
        {"killed while extracting", true, {"update.zip", "new"}, "old"},
        {"killed after the exchange", true, {"swapping", "new"}, "old"},
        {"killed between the two renames", false, {"swapping", "new"}, "new"},
        {"killed between the renames, no marker", false, {"new"}, "old"},
    };
    for (const auto& c : cases) {
        fs::remove_all(m_app.parent_path());
        make_folder(m_app, "old");
        const fs::path staging = m_app.parent_path() / ".tarnwick.update-test";
        fs::create_directories(staging);
        for (const auto& name : c.staging) {
            if (name == "update.zip" || name == "swapping") {
                std::ofstream(staging / name) << "x";
            } else {
                make_folder(staging / name, name);
            }
        }
        // An old copy left by an earlier version of the updater.
        make_folder(m_app.parent_path() / ".tarnwick.old-AbC123", "older");
        if (!c.program_there) fs::rename(m_app, staging / "old");

        make_installer(m_settings, {m_app / "tarnwick", {}})->remove_leftovers();
        EXPECT_EQ(siblings(), std::vector<std::string>{}) << c.name;
        ASSERT_TRUE(fs::exists(m_app / "_up_" / "version.txt")) << c.name;
        EXPECT_EQ(read_file(m_app / "_up_" / "version.txt"), c.version_after) << c.name;
    }
}

TEST_F(UpdateTask, AFullDiskReportsTheCauseAndLeavesTheProgramAsItWas) {
    struct Case {
        const char* name;
        const char* size;         // of the tmpfs that holds the program's folder
        std::size_t filler;       // random bytes in the release
        std::string error_start;  // of the "ERROR" text
        std::string error_end;
    } cases[] = {
        {"the archive does not fit", "2m", 3u << 20, "ERROR: cannot write the update archive to ",
         ": No space left on device"},
        {"the unpacked copy does not fit", "6m", 4u << 20, "ERROR: the update needs 5 MiB but ", " MiB free"},
    };
    for (const auto& c : cases) {
        auto mount =
            mount_apps(m_app.parent_path(), {"mount", "-t", "tmpfs", "-o", std::string("size=") + c.size, "tmpfs"});
        if (!mount) GTEST_SKIP() << "needs a small tmpfs: " << mount.error().message;
        make_folder(m_app, "old");
        publish(m_release_key, Release{.with_program = true, .filler = c.filler, .probe = {}});
        RecordingUi ui;
        ui.answers = {true};
        run_update(m_settings, parts(), ui);
        ASSERT_FALSE(ui.statuses.empty()) << c.name;
        const std::string& last = ui.statuses.back();
        EXPECT_TRUE(last.starts_with(c.error_start) && last.ends_with(c.error_end)) << c.name << ": " << last;
        EXPECT_EQ(read_file(m_app / "_up_" / "version.txt"), "old") << c.name;
        EXPECT_EQ(siblings(), std::vector<std::string>{}) << c.name << ": the staging folder was left";
    }
}

TEST_F(UpdateTask, AReadOnlyFolderIsReportedAndLeftAsItWas) {
    publish(m_release_key);
    const fs::path apps = m_app.parent_path();
    auto bound = Mount::make({"mount", "--bind", apps.string(), apps.string()}, apps);
    if (!bound) GTEST_SKIP() << "needs a read-only bind mount: " << bound.error().message;
    auto read_only = e2e::run_capture({"mount", "-o", "remount,bind,ro", apps.string()}, {});
    if (!read_only) GTEST_SKIP() << "needs a read-only bind mount: the remount failed here";
    RecordingUi ui;
    ui.answers = {true};
    run_update(m_settings, parts(), ui);
    EXPECT_EQ(ui.statuses,
              std::vector<std::string>{"ERROR: Tarnwick cannot update itself: its folder " + m_app.string() +
                                       " is not writable. If Tarnwick was installed by your package manager, update it "
                                       "through your package manager."});
    EXPECT_EQ(read_file(m_app / "_up_" / "version.txt"), "old");
    EXPECT_EQ(siblings(), std::vector<std::string>{});
}

// A file system without RENAME_EXCHANGE (the shim takes it away), and the
// program killed between moving its folder aside and moving the new one in
// (the shim holds it there): the swap's watcher puts the new copy in place,
// and the next start leaves nothing beside it.
TEST_F(UpdateTask, AKillInsideTheTwoRenameSwapLeavesAProgramFolder) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an LD_PRELOAD shim cannot go before a sanitizer's runtime";
#endif
    fs::remove_all(m_app);
    make_folder(m_app, "2.2.0", TARNWICK_UPDATE_PROBE);
    publish(m_release_key, Release{.with_program = true, .filler = 0, .probe = TARNWICK_UPDATE_PROBE});
    const fs::path paused = m_dir.path() / "paused";
    auto probe = e2e::Process::spawn({.argv = {(m_app / "tarnwick").string()},
                                      .env = {{"LD_PRELOAD", TARNWICK_NO_EXCHANGE_SHIM},
                                              {"TARNWICK_SHIM_PAUSED", paused.string()},
                                              {"TARNWICK_SHIM_PAUSE_MS", "60000"},
                                              {"TARNWICK_UPDATE_ENDPOINT", m_settings.endpoints.front()},
                                              {"TARNWICK_UPDATE_PUBKEY", m_settings.pubkey}},
                                      .stderr_file = m_dir.path() / "probe.err"});
    ASSERT_TRUE(probe) << probe.error().chain();
    auto inside = e2e::poll_until<bool>(
        [&]() -> std::optional<bool> {
            if (fs::exists(paused)) return true;
            return std::nullopt;
        },
        30s);
    ASSERT_TRUE(inside) << "the swap never started: " << read_file(m_dir.path() / "probe.err");
    EXPECT_FALSE(fs::exists(m_app)) << "the shim's window is between the two renames";
    ::kill(probe->pid(), SIGKILL);
    (void)probe->wait_exit(10s);

    auto back = e2e::poll_until<bool>(
        [&]() -> std::optional<bool> {
            if (fs::exists(m_app / "tarnwick")) return true;
            return std::nullopt;
        },
        10s);
    ASSERT_TRUE(back) << "the program's folder is missing after the kill";
    EXPECT_EQ(read_file(m_app / "_up_" / "version.txt"), "2.3.0");
    auto next_start = e2e::run_capture({(m_app / "tarnwick").string()}, {}, 30s);
    ASSERT_TRUE(next_start);
    EXPECT_EQ(siblings(), std::vector<std::string>{});
}

// A program folder on NTFS through FUSE (ntfs-3g), which has no
// RENAME_EXCHANGE, with a file of the old copy held open as the web process
// holds its module: each unlink of it makes a new ".fuse_hidden" file. The
// update still ends with "DONE"; what cannot go is left for the next start,
// which removes it once nothing holds it.
TEST_F(UpdateTask, OnNtfsThroughFuseTheUpdateEndsAndTheOldCopyGoesLater) {
    if (!fs::exists("/dev/fuse")) GTEST_SKIP() << "needs FUSE: no /dev/fuse here";
    if (!fs::exists("/usr/sbin/mkntfs") || !fs::exists("/usr/bin/ntfs-3g")) GTEST_SKIP() << "needs ntfs-3g";
    const fs::path image = m_dir.path() / "ntfs.img";
    ASSERT_TRUE(e2e::run_capture({"truncate", "-s", "64M", image.string()}, {}));
    ASSERT_TRUE(e2e::run_capture({"/usr/sbin/mkntfs", "-F", "-f", "-q", image.string()}, {}, 60s));
    // In a session of its own: the runner ends the command's process group
    // once it returns, and the file system's daemon is in it until it has
    // made its own session.
    auto mount = mount_apps(m_app.parent_path(), {"setsid", "-w", "/usr/bin/ntfs-3g", image.string()});
    if (!mount) GTEST_SKIP() << "needs an ntfs-3g mount: " << mount.error().message;
    make_folder(m_app, "old");
    publish(m_release_key);
    auto holder =
        e2e::Process::spawn({.argv = {"tail", "-f", (m_app / "web-extension" / "libtarnwick-web.so").string()}});
    ASSERT_TRUE(holder);

    RecordingUi ui;
    ui.answers = {true, false};
    auto task = std::async(std::launch::async, [&] { run_update(m_settings, parts(), ui); });
    ASSERT_EQ(task.wait_for(60s), std::future_status::ready) << "the update never ended";
    EXPECT_EQ(ui.statuses, (std::vector<std::string>{"DOWNLOADED", "DONE"}));
    EXPECT_EQ(read_file(m_app / "_up_" / "version.txt"), "new");
    EXPECT_FALSE(siblings().empty()) << "the held file was expected to stay until the next start";

    holder->stop();
    make_installer(m_settings, {m_app / "tarnwick", {}})->remove_leftovers();
    EXPECT_EQ(siblings(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tarnwick::desktop::updater
