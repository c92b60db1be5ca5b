#pragma once

// Runs the Windows program (the cross-built tarnwick-e2e.exe) under wine on
// an Xvfb display, in a wine prefix of the test program's own: wine's X11
// driver gives each top-level window an X window that xdotool finds by its
// title, and win_probe.exe (tests/windows/probe) looks at the window as
// Windows tools would. The program is "installed" by copying it with its
// _up_/streamdeck folder into the prefix's C:\Tarnwick.
//
// One prefix and one display serve every test of the program (a prefix
// takes half a minute to make); each test leaves the registry and the
// roaming folder as it found them.

#include "../e2e/harness.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::e2e {

inline const std::string main_title = "Tarnwick - v2.2.0";
inline constexpr auto window_timeout = 90s;  // a program's first start in a prefix is slow on a loaded machine

// The prefix and display that every test shares.
class WineWorld {
public:
    [[nodiscard]] static Result<std::unique_ptr<WineWorld>> make();
    ~WineWorld();

    [[nodiscard]] const std::filesystem::path& prefix() const { return m_prefix; }
    [[nodiscard]] const std::string& display() const { return m_xvfb->display(); }
    // The environment of every wine process (entries of extra win).
    [[nodiscard]] std::map<std::string, std::string> env(std::map<std::string, std::string> extra = {}) const;
    // The current user's roaming folder in the prefix (%APPDATA%).
    [[nodiscard]] std::filesystem::path roaming() const;
    // Where the program is installed, and its Windows path.
    [[nodiscard]] std::filesystem::path install_dir() const { return m_prefix / "drive_c" / "Tarnwick"; }
    [[nodiscard]] static std::string program_windows_path() { return "C:\\Tarnwick\\tarnwick-e2e.exe"; }

    // Runs a wine program to its end; its standard output, or nothing when
    // it failed.
    [[nodiscard]] std::optional<std::string> run(std::vector<std::string> args,
                                                 std::chrono::milliseconds timeout = 60s) const;
    // `reg` of the prefix: add, delete, query (args as reg.exe takes them).
    [[nodiscard]] std::optional<std::string> reg(std::vector<std::string> args) const;

private:
    WineWorld() = default;
    TempDir m_dir;
    std::filesystem::path m_prefix;
    std::optional<Xvfb> m_xvfb;
};

// A Unix path as the program sees it (wine's drive Z: is the root).
[[nodiscard]] std::string windows_path(const std::filesystem::path& path);

class WineProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    [[nodiscard]] WineWorld& world() { return *s_world; }

    // Starts the installed program with the test's settings (a free server
    // port, a development page that no one serves, no update server) and
    // the entries of extra_env; program: another program's Windows path,
    // started in its own folder.
    void start_program(std::map<std::string, std::string> extra_env = {}, std::vector<std::string> args = {},
                       const std::string& program = {});
    // Waits for the main window's X window; its id.
    [[nodiscard]] std::optional<std::string> main_window();
    // Waits for the program to end; its exit status.
    [[nodiscard]] std::optional<int> wait_exit(std::chrono::milliseconds timeout = 60s);
    [[nodiscard]] std::string program_output(const char* file) const;
    // Chooses a menu item from the keyboard, as the user would: Alt and the
    // menu's access key, then the item's (xdotool's key names); whether the
    // menu opened and the keys went in.
    [[nodiscard]] bool choose_menu_item(const std::string& menu_key, const std::string& item_key);
    // win_probe.exe with args, on the main window.
    [[nodiscard]] std::optional<std::string> probe(std::vector<std::string> args) const;

    [[nodiscard]] int server_port() const { return m_port; }
    [[nodiscard]] std::string page_url() const { return "http://127.0.0.1:" + std::to_string(m_page_port) + "/"; }

    TempDir m_dir;
    Process m_program;
    int m_port = 0;
    int m_page_port = 0;

private:
    static std::unique_ptr<WineWorld> s_world;
    static std::string s_skip;
};

[[nodiscard]] std::string read_file(const std::filesystem::path& path);

}  // namespace tarnwick::e2e
