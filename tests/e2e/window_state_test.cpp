// The remembered window of the real program: the state file it leaves at
// exit, the geometry it finds again, and the files it must not trust.

#include "program_fixture.hpp"

#include "desktop/window_state/state_file.hpp"

#include <csignal>
#include <regex>

namespace tarnwick::e2e {
namespace {

namespace fs = std::filesystem;
using desktop::window_state::StateMap;
using desktop::window_state::WindowState;

// Equality is memberwise, so a wanted geometry matches only when place and size are both exact.
// The members stand in the order place, then size, which the braced initialisers below rely on.
struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Geometry&) const = default;
};

// Printed size first, unlike the member order: {123, 145, 900, 887} reads 900x887+123+145 in a
// failed expectation.
std::ostream& operator<<(std::ostream& out, const Geometry& g) {
    return out << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
}

class WindowStateProgram : public ProgramTest {
protected:
    [[nodiscard]] fs::path state_file() const {
        return m_dir.path() / "home" / ".local" / "state" / "com.quenfall.tarnwick" / ".window-state";
    }

    // A missing file reads as an empty string, so callers check the size before they trust a
    // comparison.
    [[nodiscard]] std::string state_bytes() const {
        std::ifstream in(state_file(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    void write_state(const StateMap& states) {
        // An ofstream creates the file but not its directories, and a fresh home has none.
        fs::create_directories(state_file().parent_path());
        // The temporary stream closes at the end of this statement, so the bytes are written out
        // before a program is started.
        std::ofstream(state_file(), std::ios::binary) << desktop::window_state::encode_state_file(states);
    }

    // Starts the program and waits for its page's report of its area.
    json::object start_and_wait() {
        // Some tests start the program twice in one directory; the first run's lines must not be
        // taken for the second's report.
        std::filesystem::remove(m_dir.path() / "requests.jsonl");
        start_program("window_state.html");
        return report("ready");
    }

    [[nodiscard]] std::optional<Geometry> geometry(const std::string& id) {
        auto text = run_capture({"xdotool", "getwindowgeometry", id}, env());
        if (!text) return std::nullopt;
        std::smatch m;
        // The sign is allowed for the place only, as a window may lie left of or above the
        // screen's origin. The rest of the Position line is skipped up to its line break.
        static const std::regex pattern(R"(Position: (-?\d+),(-?\d+)[^\n]*\n\s*Geometry: (\d+)x(\d+))");
        if (!std::regex_search(*text, m, pattern)) return std::nullopt;
        return Geometry{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
    }

    // Waits until the window has this geometry (moves and resizes are
    // carried out by the X server after xdotool returns).
    [[nodiscard]] std::optional<Geometry> wait_geometry(const std::string& id, const Geometry& wanted) {
        // Kept outside the poll so that a timeout still returns the last geometry seen, and the
        // failed assertion shows it.
        std::optional<Geometry> last;
        (void)poll_until<bool>(
            [&]() -> std::optional<bool> {
                last = geometry(id);
                return last == wanted ? std::optional<bool>(true) : std::nullopt;
            },
            10s);
        return last;
    }

    // Closes the window with File > Close, as a user ends the program;
    // waits for the end and returns its status.
    [[nodiscard]] std::optional<int> close_window() {
        std::optional<int> status;
        for (int attempt = 0; attempt < 3 && !status; ++attempt) {
            // A failed key press uses up one of the three attempts. If the program never ends the
            // result is empty, which differs from 0 and so fails the callers' assertions.
            if (!press({"F10", "Down", "Return"})) continue;
            status = m_program.wait_exit(10s);
        }
        return status;
    }
};

TEST_F(WindowStateProgram, FirstRunOpensAtTheConfiguredSizeAndLeavesFiftySixBytes) {
    auto ready = start_and_wait();
    EXPECT_EQ(ready, json::parse(R"({"width":800,"height":800})"));
    auto id = main_window_id();
    ASSERT_TRUE(id);
    EXPECT_FALSE(fs::exists(state_file()));  // written at exit, not before

    ASSERT_EQ(close_window(), 0) << program_output("program.err");
    const std::string bytes = state_bytes();
    ASSERT_EQ(bytes.size(), 56u);
    auto states = desktop::window_state::decode_state_file(bytes);
    ASSERT_TRUE(states) << states.error().message;
    const WindowState& main = states->at("main");
    EXPECT_EQ(main.width, 800);
    EXPECT_EQ(main.height, 800);
    EXPECT_TRUE(main.visible);
    EXPECT_TRUE(main.decorated);
    EXPECT_FALSE(main.maximized);
}

TEST_F(WindowStateProgram, MovedAndResizedWindowComesBackTheSame) {
    start_and_wait();
    auto id = main_window_id();
    ASSERT_TRUE(id);
    // Taken while the page is 800 high, so height - 800 is what the window adds around it. A
    // window 827 high would add 27, and a page of 860 then needs 887.
    auto before = geometry(*id);
    ASSERT_TRUE(before);
    // The X window holds the menu bar above the page, so it is taller than
    // the page's area.
    const Geometry wanted{123, 145, 900, before->height - 800 + 860};
    ASSERT_TRUE(run_capture({"xdotool", "windowsize", *id, std::to_string(wanted.width), std::to_string(wanted.height)},
                            env()));
    ASSERT_TRUE(run_capture({"xdotool", "windowmove", *id, "123", "145"}, env()));
    // The state is written at exit, so the window must have settled before it is closed.
    ASSERT_EQ(wait_geometry(*id, wanted), wanted);
    ASSERT_EQ(close_window(), 0) << program_output("program.err");

    auto ready = start_and_wait();
    EXPECT_EQ(ready, json::parse(R"({"width":900,"height":860})"));
    auto again = main_window_id();
    ASSERT_TRUE(again);
    EXPECT_EQ(wait_geometry(*again, wanted), wanted);
}

TEST_F(WindowStateProgram, APlaceOffEveryMonitorIsNotAppliedButTheSizeIs) {
    // Written before the start, because the program reads its window's state as it opens.
    write_state({{"main", WindowState{900, 760, 5000, 5000, 5000, 5000, false, true, true, false}}});
    auto ready = start_and_wait();
    EXPECT_EQ(ready, json::parse(R"({"width":900,"height":760})"));
    auto id = main_window_id();
    ASSERT_TRUE(id);
    auto where = geometry(*id);
    ASSERT_TRUE(where);
    // Xvfb's one screen is 1280 x 1024: the window is on it.
    EXPECT_LT(where->x, 1280);
    // A window placed at the saved 5000, 5000 would fail both limits; where exactly it lands is
    // left open.
    EXPECT_LT(where->y, 1024);
}

TEST_F(WindowStateProgram, AFileWithABadBooleanIsIgnored) {
    // Starts from a valid encoding and spoils one byte. write_state can't do this, since a bool
    // member has no way to hold 2.
    std::string bytes = desktop::window_state::encode_state_file(
        {{"main", WindowState{900, 760, 50, 60, 0, 0, false, true, true, false}}});
    bytes[53] = 2;  // visible
    fs::create_directories(state_file().parent_path());
    std::ofstream(state_file(), std::ios::binary) << bytes;
    auto ready = start_and_wait();
    // The size in the file is intact, yet the configured 800 x 800 is used: one bad byte discards
    // the whole record.
    EXPECT_EQ(ready, json::parse(R"({"width":800,"height":800})"));
    EXPECT_TRUE(wait_for_output("the window state file is ignored: invalid boolean byte 2"))
        << program_output("program.err");
}

TEST_F(WindowStateProgram, KillingTheProgramKeepsThePreviousFile) {
    start_and_wait();
    auto id = main_window_id();
    ASSERT_TRUE(id);
    ASSERT_EQ(close_window(), 0);
    const std::string previous = state_bytes();
    // Without this, two missing files would both read as empty and pass the comparison at the end.
    ASSERT_EQ(previous.size(), 56u);

    start_and_wait();
    id = main_window_id();
    ASSERT_TRUE(id);
    // Gives the second run something different to save, so that a rewritten file would not match
    // the earlier bytes.
    ASSERT_TRUE(run_capture({"xdotool", "windowmove", *id, "300", "200"}, env()));
    ::kill(-m_program.pid(), SIGKILL);
    // SIGKILL can't be caught, so no exit code of the program runs. The negative pid addresses the
    // whole process group, and the file is read only after the program has ended.
    ASSERT_TRUE(m_program.wait_exit(10s));
    EXPECT_EQ(state_bytes(), previous);
}

TEST_F(WindowStateProgram, PageCommandsOfTheFacilities) {
    // Done by hand because start_and_wait opens another page.
    std::filesystem::remove(m_dir.path() / "requests.jsonl");
    start_program("desktop.html");
    auto ready = report("ready");
    // Array order counts in this comparison, so the calls must be reported in this sequence. The
    // autostart queries before and after each change show that enable and disable took effect.
    EXPECT_EQ(ready, json::parse(R"({"seen":[
        ["autostart/is_enabled","ok",false],
        ["autostart/enable","ok",null],
        ["autostart/is_enabled","ok",true],
        ["autostart/disable","ok",null],
        ["autostart/is_enabled","ok",false],
        ["window-state/save_window_state","ok",null],
        ["window-state/save_window_state","error","Invalid state flags bits: 64"],
        ["window-state/restore_state","error","Couldn't find window with label: other"],
        ["window-state/forget","error","command forget not found"]]})"));
    // Saved on request, while the program runs.
    EXPECT_EQ(state_bytes().size(), 56u);
}

}  // namespace
}  // namespace tarnwick::e2e
