/*
 * Starts a Windows program under wine and drives it from a Linux test process with xdotool and a
 * probe program. WineWorld::make sets up a display, then a prefix, then an installed copy of the
 * program, and env() points each wine and xdotool command at that pair. The suite makes one world
 * and shares it through a static pointer, or keeps the reason why it could not, with which SetUp
 * skips the tests. A test calls start_program first; main_window, probe, choose_menu_item and
 * wait_exit then act on what it started.
 */
#include "wine_fixture.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace tarnwick::e2e {
namespace {

namespace fs = std::filesystem;

const std::string wine = "/usr/lib/wine/wine64";
const std::string wineserver = "/usr/lib/wine/wineserver";

fs::path windows_build() { return TARNWICK_WINDOWS_BUILD_DIR; }
fs::path program_file() { return windows_build() / "tarnwick-e2e.exe"; }
fs::path probe_file() { return windows_build() / "tests" / "windows" / "win_probe.exe"; }

}  // namespace

std::unique_ptr<WineWorld> WineProgramTest::s_world;
std::string WineProgramTest::s_skip;

// A relative path is made absolute first, then "/tmp/a" becomes "Z:\tmp\a".
std::string windows_path(const fs::path& path) {
    std::string text = "Z:" + fs::absolute(path).string();
    for (char& c : text)
        if (c == '/') c = '\\';
    return text;
}

// A file that is missing or not yet written reads as an empty string, so callers can poll a log
// before it exists.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Result<std::unique_ptr<WineWorld>> WineWorld::make() {
    std::unique_ptr<WineWorld> world(new WineWorld());
    auto xvfb = Xvfb::start();
    if (!xvfb) return std::unexpected(xvfb.error());
    // The display and the prefix path must both be set before the first env() call, which reads
    // them.
    world->m_xvfb.emplace(std::move(*xvfb));
    world->m_prefix = world->m_dir.path() / "prefix";
    // The first start builds the prefix (registry, folders, the desktop), as
    // the wine scripts make theirs.
    const std::string library = std::string(TARNWICK_SOURCE_DIR) + "/scripts/lib/desktop.sh";
    (void)run_capture({"bash", "-c", "source \"$0\" && wine_prefix \"$1\"", library, world->m_prefix.string()},
                      world->env(), 240s);
    // The script's own result is ignored; the registry file in the prefix is the sign that it
    // worked.
    if (!fs::exists(world->m_prefix / "system.reg")) return fail("wineboot could not make the wine prefix");

    // The program as an installation places it.
    const fs::path install = world->install_dir();
    // Creates the parent folders too: fs::copy below makes only the last folder of its target.
    fs::create_directories(install / "_up_");
    fs::copy_file(program_file(), install / "tarnwick-e2e.exe");
    fs::copy(fs::path(TARNWICK_BINARY_DIR) / "_up_" / "streamdeck", install / "_up_" / "streamdeck",
             fs::copy_options::recursive);
    return world;
}

WineWorld::~WineWorld() {
    // The wine server and the prefix's desktop process end with the prefix.
    (void)run_capture({wineserver, "-k"}, env(), 20s);
}

std::map<std::string, std::string> WineWorld::env(std::map<std::string, std::string> extra) const {
    // try_emplace leaves a key that is already there, which is how the caller's entries win over
    // these defaults.
    extra.try_emplace("WINEPREFIX", m_prefix.string());
    extra.try_emplace("WINEDEBUG", "-all");
    // No Mono or Gecko install prompts.
    extra.try_emplace("WINEDLLOVERRIDES", "mscoree,mshtml=");
    extra.try_emplace("DISPLAY", m_xvfb->display());
    return extra;
}

// Takes the first user folder that has a roaming folder. The result is an empty path when there is
// none, so joining onto it would give a relative path.
fs::path WineWorld::roaming() const {
    // drive_c/users/<user>/AppData/Roaming, the user being this one.
    for (const auto& entry : fs::directory_iterator(m_prefix / "drive_c" / "users")) {
        if (entry.path().filename() == "Public") continue;
        const fs::path roaming = entry.path() / "AppData" / "Roaming";
        if (fs::is_directory(roaming)) return roaming;
    }
    return {};
}

std::optional<std::string> WineWorld::run(std::vector<std::string> args, std::chrono::milliseconds timeout) const {
    args.insert(args.begin(), wine);
    return run_capture(args, env(), timeout);
}

// Also returns nothing when reg fails, which tests use to see that a value is absent.
std::optional<std::string> WineWorld::reg(std::vector<std::string> args) const {
    args.insert(args.begin(), "reg");
    return run(std::move(args));
}

void WineProgramTest::SetUpTestSuite() {
    if (!fs::exists(program_file()) || !fs::exists(probe_file())) {
        s_skip = "the Windows build is not there (" + program_file().string() + "): `make windows` makes it";
        return;
    }
    // Checked beforehand because WineWorld::make copies this folder with a call that throws when
    // it is missing.
    if (!fs::exists(fs::path(TARNWICK_BINARY_DIR) / "_up_" / "streamdeck")) {
        s_skip = "the plug-in folder of the Linux build is not there";
        return;
    }
    auto world = WineWorld::make();
    if (!world) {
        s_skip = "no wine world: " + world.error().chain();
        return;
    }
    s_world = std::move(*world);
}

// Ends the world here, while the test program still runs, and not during the destruction of
// statics.
void WineProgramTest::TearDownTestSuite() { s_world.reset(); }

void WineProgramTest::SetUp() {
    // The skip returns from SetUp, but GoogleTest still calls TearDown, hence the check of s_world
    // there.
    if (!s_world) GTEST_SKIP() << s_skip;
    m_port = free_port();
    m_page_port = free_port();
}

void WineProgramTest::TearDown() {
    m_program.stop();
    // What a test's program left running (a second copy, a dialog) goes
    // with it; the prefix stays for the next test.
    if (s_world) (void)run_capture({"/usr/lib/wine/wineserver", "-w"}, s_world->env(), 1s);
}

void WineProgramTest::start_program(std::map<std::string, std::string> extra_env, std::vector<std::string> args,
                                    const std::string& program) {
    std::map<std::string, std::string> defaults = {
        {"SERVER_PORT", std::to_string(m_port)},
        // A development page that nothing serves: with the fake runtime
        // nothing is fetched at all.
        {"TARNWICK_DEV_URL", page_url()},
        {"TARNWICK_UPDATE_ENDPOINT", "http://127.0.0.1:9/tarnwick/latest.json"},
        {"TARNWICK_LOG", "info"},
    };
    // merge moves over only the keys that extra_env lacks, so a test's own SERVER_PORT would win.
    extra_env.merge(defaults);
    std::vector<std::string> argv = {wine, program.empty() ? world().program_windows_path() : program};
    // A program elsewhere than the installed one runs in its own folder
    // (C:\X\y.exe is drive_c/X under the prefix).
    fs::path cwd = world().install_dir();
    if (!program.empty()) {
        // The program must lie in a folder on C:. For "C:\Alone\tarnwick.exe" the last backslash
        // is at 8, so 5 characters from position 3 give "Alone".
        std::string folder = program.substr(3, program.rfind('\\') - 3);
        for (char& c : folder)
            if (c == '\\') c = '/';
        cwd = world().prefix() / "drive_c" / folder;
    }
    argv.insert(argv.end(), args.begin(), args.end());
    auto started = Process::spawn({.argv = argv,
                                   .env = world().env(std::move(extra_env)),
                                   .stdout_file = m_dir.path() / "program.out",
                                   .stderr_file = m_dir.path() / "program.err",
                                   .cwd = cwd});
    // A failed assertion returns from this helper only, not from the test, so tests go on to check
    // main_window().
    ASSERT_TRUE(started) << started.error().chain();
    m_program = std::move(*started);
}

std::optional<std::string> WineProgramTest::main_window() {
    auto found = poll_until<std::string>(
        [&]() {
            return run_capture({"xdotool", "search", "--name", "^Tarnwick - v2\\.2\\.0$"}, world().env());
        },
        window_timeout);
    if (!found) return std::nullopt;
    // xdotool prints one window id per line; the first is taken.
    return found->substr(0, found->find('\n'));
}

bool WineProgramTest::choose_menu_item(const std::string& menu_key, const std::string& item_key) {
    auto window = main_window();
    if (!window) return false;
    // The program's visible X windows: the main window, and an open menu
    // (a window of its own, without a title).
    const auto shown = [&] {
        auto ids =
            run_capture({"xdotool", "search", "--onlyvisible", "--class", "^tarnwick-e2e\\.exe$"}, world().env());
        return ids ? std::count(ids->begin(), ids->end(), '\n') : 0;
    };
    // Xvfb has no window manager: the window is given the focus directly.
    if (!run_capture({"xdotool", "windowfocus", "--sync", *window}, world().env(), 10s)) return false;
    // Counted before Alt is pressed, so the open menu shows as an increase, say from 1 to 2. The
    // item's key waits for that, as it would otherwise go to the main window.
    const auto before = shown();
    if (!run_capture({"xdotool", "key", "alt+" + menu_key}, world().env(), 10s)) return false;
    if (!poll_until<bool>(
            [&]() -> std::optional<bool> { return shown() > before ? std::optional(true) : std::nullopt; }, 10s))
        return false;
    // True means that the key was sent, not that the command ran; a test checks the effect itself.
    return run_capture({"xdotool", "key", item_key}, world().env(), 10s).has_value();
}

std::optional<int> WineProgramTest::wait_exit(std::chrono::milliseconds timeout) {
    return m_program.wait_exit(timeout);
}

std::string WineProgramTest::program_output(const char* file) const { return read_file(m_dir.path() / file); }

std::optional<std::string> WineProgramTest::probe(std::vector<std::string> args) const {
    args.insert(args.begin(), probe_file().string());
    // The window title goes right after the verb: {"move", "137", "91"} becomes the probe's path,
    // "move", the title, "137", "91". The size check keeps the position valid when args was empty.
    if (args.size() >= 2) args.insert(args.begin() + 2, main_title);
    return s_world->run(std::move(args), 30s);
}

}  // namespace tarnwick::e2e
