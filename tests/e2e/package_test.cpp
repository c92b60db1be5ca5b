// The Debian package on this machine: installed with dpkg, the program
// started from PATH and through its desktop entry under Xvfb, then removed.
// It changes the machine's own /opt, /usr/bin and /usr/share: it runs only
// as root and only when the build was given a package (make test makes
// one), and one run at a time on the machine (a lock file of its own).

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "program_fixture.hpp"

namespace tarnwick::e2e {
namespace {

namespace fs = std::filesystem;

const fs::path package = TARNWICK_DEB_PACKAGE;
const fs::path desktop_entry = "/usr/share/applications/com.quenfall.tarnwick.desktop";

class PackageE2E : public ProgramTest {
protected:
    void SetUp() override {
        if (package.empty() || !fs::exists(package)) GTEST_SKIP() << "no package (make deb)";
        if (::geteuid() != 0) GTEST_SKIP() << "installing a package needs root";
        m_lock = ::open("/run/lock/tarnwick-package-test.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(m_lock, 0);
        ASSERT_EQ(::flock(m_lock, LOCK_EX), 0);
        ProgramTest::SetUp();
    }

    void TearDown() override {
        if (m_lock < 0) return;
        ProgramTest::TearDown();
        (void)dpkg({"--purge", "tarnwick"});
        ::close(m_lock);
    }

    // dpkg with args; tried again while another dpkg or apt-get of the
    // machine holds dpkg's lock.
    static std::optional<std::string> dpkg(std::vector<std::string> args) {
        args.insert(args.begin(), "dpkg");
        for (int attempt = 0; attempt < 60; ++attempt) {
            std::vector<std::string> command = {"sh", "-c", "\"$@\" 2>&1; echo \"exit $?\"", "sh"};
            command.insert(command.end(), args.begin(), args.end());
            auto out = run_capture(command, {}, 120s);
            if (!out) return std::nullopt;
            if (out->ends_with("exit 0\n")) return out;
            if (out->find("lock") == std::string::npos) return std::nullopt;
            std::this_thread::sleep_for(2s);
        }
        return std::nullopt;
    }

    // Waits for the program's window: its class is the program's identifier.
    [[nodiscard]] bool window_shows() {
        return poll_until<bool>(
                   [&]() -> std::optional<bool> {
                       auto found = run_capture({"xdotool", "search", "--class", "^com\\.quenfall\\.tarnwick$"}, env());
                       return found && !found->empty() ? std::optional(true) : std::nullopt;
                   },
                   page_timeout)
            .has_value();
    }

    void start(const std::vector<std::string>& argv) {
        auto started = Process::spawn({.argv = argv,
                                       .env = program_env("index.html"),
                                       .stdout_file = m_dir.path() / "program.out",
                                       .stderr_file = m_dir.path() / "program.err"});
        ASSERT_TRUE(started) << started.error().chain();
        m_program = std::move(*started);
    }

    int m_lock = -1;
};

TEST_F(PackageE2E, InstallsStartsFromPathAndItsDesktopEntryAndIsRemoved) {
    ASSERT_TRUE(dpkg({"-i", package.string()}));
    EXPECT_EQ(fs::read_symlink("/usr/bin/tarnwick"), fs::path("/opt/tarnwick/tarnwick"));
    EXPECT_TRUE(fs::exists("/opt/tarnwick/_up_/streamdeck/manifest.json"));
    EXPECT_TRUE(fs::exists(desktop_entry));
    EXPECT_TRUE(fs::exists("/usr/share/icons/hicolor/512x512/apps/com.quenfall.tarnwick.png"));

    // From PATH, as a user types it.
    start({"tarnwick"});
    ASSERT_TRUE(window_shows()) << program_output("program.err");
    // The package manager brings the updates: said once, and no check made.
    auto log = program_output("program.err");
    const std::string off = "The self-update is off in this build: updates come from the package manager";
    EXPECT_NE(log.find(off), std::string::npos) << log;
    EXPECT_EQ(log.find(off), log.rfind(off)) << log;
    m_program.stop();

    // Through the desktop entry, as a launcher starts it.
    std::filesystem::remove(m_dir.path() / "program.err");
    start({"gio", "launch", desktop_entry.string()});
    ASSERT_TRUE(window_shows()) << program_output("program.err");
    m_program.stop();

    ASSERT_TRUE(dpkg({"--purge", "tarnwick"}));
    for (const char* gone :
         {"/opt/tarnwick", "/usr/bin/tarnwick", "/usr/share/applications/com.quenfall.tarnwick.desktop",
          "/usr/share/icons/hicolor/16x16/apps/com.quenfall.tarnwick.png"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(gone))) << gone;
}

}  // namespace
}  // namespace tarnwick::e2e
