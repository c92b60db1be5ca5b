// The window-state facility on the headless host: restoring a record to the
// window as it is created, following its moves and close request, saving,
// and the page commands with their exact texts.

#include "desktop/window_state/restore.hpp"
#include "desktop/window_state/state_file.hpp"
#include "desktop/window_state/window_state_facility.hpp"

#include "embedded_config.hpp"
#include "host/headless/headless_app.hpp"
#include "support/capture_log.hpp"

#include <gtest/gtest.h>

namespace tarnwick::desktop::window_state {
namespace {

const std::string page = "http://127.0.0.1:1420/";

// An in-memory state file; loads and saves can be made to fail.
struct Stored {
    // Without a value there is no file yet, as on a first run.
    std::optional<std::string> bytes;
    // Counts successful saves only, because a save that fails returns before the increment.
    int saves = 0;
    std::optional<std::string> load_error;
    std::optional<std::string> save_error;
};

// Shares its Stored with the fixture, so a test can inspect or change the file after the facility
// has taken ownership of the storage.
class MemoryStorage final : public StateStorage {
public:
    explicit MemoryStorage(std::shared_ptr<Stored> stored) : m_stored(std::move(stored)) {}
    Result<std::optional<std::string>> load() override {
        // The error comes before the bytes, so a test can hold contents that exist but cannot be
        // read.
        if (m_stored->load_error) return fail(*m_stored->load_error);
        return m_stored->bytes;
    }
    Status save(std::string_view bytes) override {
        if (m_stored->save_error) return fail(*m_stored->save_error);
        ++m_stored->saves;
        m_stored->bytes = std::string(bytes);
        return {};
    }

private:
    std::shared_ptr<Stored> m_stored;
};

class WindowStateTest : public ::testing::Test {
protected:
    // Starts the application with the facility over the stored file; the
    // window `main` is created and restored as the host does it.
    void start(std::optional<StateMap> file = std::nullopt) {
        // Without an argument the stored file is left alone, which lets a test prepare raw bytes
        // or errors in m_stored before it calls start().
        if (file) m_stored->bytes = encode_state_file(*file);
        auto facility = window_state_facility(std::make_unique<MemoryStorage>(m_stored));
        // The pointer is taken before ownership moves on to the application. It lets tests call
        // on_exit directly, and each start() replaces it together with the application and the
        // window.
        m_facility = facility.get();
        auto app = host::headless::HeadlessApp::build(host::AppBuilder().facility(std::move(facility)).build(),
                                                      *host::make_context(config::embedded_config()));
        ASSERT_TRUE(app) << app.error().message;
        m_app = std::move(*app);
        m_window = m_app->handle().get_window("main");
    }

    host::headless::CallOutcome call(std::string_view command, std::string_view args) {
        return m_app->invoke("main", page, "window-state/" + std::string(command), json::parse(args).as_object());
    }

    // Decodes what was last saved; no file gives an empty map. A file that does not decode fails
    // the test and also gives an empty map.
    [[nodiscard]] StateMap saved() const {
        if (!m_stored->bytes) return {};
        auto states = decode_state_file(*m_stored->bytes);
        EXPECT_TRUE(states) << states.error().message;
        return states ? *states : StateMap{};
    }

    std::shared_ptr<Stored> m_stored = std::make_shared<Stored>();
    host::Facility* m_facility = nullptr;
    std::unique_ptr<host::headless::HeadlessApp> m_app;
    std::shared_ptr<host::Window> m_window;
};

// The headless host has one 1920 x 1080 monitor at 0,0 with scale 1; the
// window starts at 0,0, 800 x 800, visible and decorated.
TEST_F(WindowStateTest, RestoresTheRecordOnlyWhereItBelongs) {
    struct Case {
        const char* what;
        WindowState record;
        host::PhysicalSize size;
        host::PhysicalPosition position;
        bool maximized = false;
        bool decorated = true;
        bool fullscreen = false;
    };
    // The third record starts at -500, -500 with a size of 600 x 600, so its bottom-right corner
    // is at 100, 100 and one visible corner is enough to restore the place. The maximized record
    // is put at its previous place, 100, 200, and not at -8, -8, so that leaving the maximized
    // state returns the window there.
    const Case cases[] = {
        {"on the monitor", {900, 700, 100, 200, 0, 0, false, true, true, false}, {900, 700}, {100, 200}},
        {"off every monitor: size only", {900, 700, 5000, 5000, 0, 0, false, true, true, false}, {900, 700}, {0, 0}},
        {"only the bottom-right corner on it",
         {600, 600, -500, -500, 0, 0, false, true, true, false},
         {600, 600},
         {-500, -500}},
        {"maximized: previous place, then maximized",
         {900, 700, -8, -8, 100, 200, true, true, true, false},
         {900, 700},
         {100, 200},
         true},
        {"undecorated full screen",
         {900, 700, 10, 10, 0, 0, false, true, false, true},
         {900, 700},
         {10, 10},
         false,
         false,
         true},
        {"the all-zero record changes nothing", WindowState{}, {800, 800}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new store for each case: the application of the previous case still holds its own, so
        // nothing it writes can reach this one.
        m_stored = std::make_shared<Stored>();
        start(StateMap{{"main", c.record}});
        EXPECT_EQ(*m_window->inner_size(), c.size);
        EXPECT_EQ(*m_window->outer_position(), c.position);
        EXPECT_EQ(*m_window->is_maximized(), c.maximized);
        EXPECT_EQ(*m_window->is_decorated(), c.decorated);
        EXPECT_EQ(*m_window->is_fullscreen(), c.fullscreen);
    }
}

TEST(WindowStateMonitors, ACornerOnAnyMonitorCountsWithThatMonitorsScale) {
    // Positions and sizes of the monitors are physical pixels. The right one covers 1920 to 4480
    // across and 0 to 1440 down.
    const std::vector<host::Monitor> monitors = {
        {"left", {0, 0}, {1920, 1080}, 1.0},
        {"right", {1920, 0}, {2560, 1440}, 2.0},
    };
    // The width and height are logical and have to be multiplied by a monitor's scale before they
    // are compared with it, while left and top are physical already.
    auto at = [](std::int32_t left, std::int32_t top, double width, double height) {
        return WindowState{width, height, left, top, 0, 0, false, true, true, false};
    };
    EXPECT_TRUE(on_a_monitor(at(100, 100, 800, 600), monitors));
    EXPECT_TRUE(on_a_monitor(at(4000, 100, 800, 600), monitors));  // on the right one
    EXPECT_FALSE(on_a_monitor(at(4480, 0, 800, 600), monitors));   // just past its right edge
    EXPECT_FALSE(on_a_monitor(at(0, 1440, 800, 600), monitors));   // below both
    // Below the left monitor, just left of the right one: 100 logical
    // pixels are 200 physical ones there, so the right corners reach in.
    EXPECT_TRUE(on_a_monitor(at(1800, 1200, 100, 100), monitors));
    // Here the right corners are at 1700 + 200 = 1900, still short of 1920, and the top at 1200 is
    // below the left monitor's 1080.
    EXPECT_FALSE(on_a_monitor(at(1700, 1200, 100, 100), monitors));
    // With no monitors known, no place counts as visible.
    EXPECT_FALSE(on_a_monitor(at(0, 0, 800, 600), {}));
}

TEST_F(WindowStateTest, FirstRunRecordsTheWindowAndSavesFiftySixBytes) {
    start();
    // Starting up writes nothing; the file first appears when the exit hook runs.
    ASSERT_TRUE(m_stored->bytes == std::nullopt);
    m_facility->on_exit(m_app->handle());
    ASSERT_TRUE(m_stored->bytes);
    EXPECT_EQ(m_stored->bytes->size(), 56u);
    // A window that has never moved has 0, 0 as its previous place too.
    EXPECT_EQ(saved(), (StateMap{{"main", WindowState{800, 800, 0, 0, 0, 0, false, true, true, false}}}));
}

TEST_F(WindowStateTest, MovesKeepThePreviousPlace) {
    start();
    ASSERT_TRUE(m_window->set_outer_position({10, 20}));
    // The second move pushes the first place into the previous fields: 30, 40 becomes current and
    // 10, 20 previous.
    ASSERT_TRUE(m_window->set_outer_position({30, 40}));
    m_facility->on_exit(m_app->handle());
    const WindowState main = saved().at("main");
    EXPECT_EQ((std::array{main.left, main.top, main.previous_left, main.previous_top}), (std::array{30, 40, 10, 20}));
}

TEST_F(WindowStateTest, AWindowClosedMaximizedKeepsItsNormalSizeAndPlace) {
    start(StateMap{{"main", WindowState{900, 700, 100, 200, 0, 0, false, true, true, false}}});
    // Maximizing moves the window (as a real system does), then it closes.
    ASSERT_TRUE(m_window->set_outer_position({0, 0}));
    // This size must not reach the record. It arrives before the window reports itself maximized,
    // so the expected 900 x 700 below shows that a resize is not taken over at once.
    ASSERT_TRUE(m_window->set_inner_size({1920, 1080}));
    // The flag is set last, so the move to 0, 0 is seen as an ordinary one and makes 100, 200 the
    // previous place, which the next run relies on.
    ASSERT_TRUE(m_window->set_maximized(true));
    // Closing the main window ends the program, which saves on its way out.
    m_app->close_window("main");
    EXPECT_EQ(saved().at("main"), (WindowState{900, 700, 0, 0, 100, 200, true, true, true, false}));

    // The next run puts it at its normal place and maximizes it.
    auto bytes = m_stored->bytes;
    // The old application keeps the old store until start() replaces it. Only the copied bytes
    // pass to the new run, as a file would.
    m_stored = std::make_shared<Stored>();
    m_stored->bytes = bytes;
    start();
    // The record says left and top 0, 0, but for a maximized window the previous place is the one
    // that counts.
    EXPECT_EQ(*m_window->outer_position(), (host::PhysicalPosition{100, 200}));
    EXPECT_TRUE(*m_window->is_maximized());
}

TEST_F(WindowStateTest, UnreadableStateLeavesTheWindowAsConfigured) {
    const WindowState moved{900, 700, 100, 200, 0, 0, false, true, true, false};
    std::string bad_boolean = encode_state_file({{"main", moved}});
    // Offset 52 is the maximized byte. The size and place before it are still well formed, so a
    // reader that applied fields as it went would move the window.
    bad_boolean[52] = 2;
    struct Case {
        const char* what;
        std::optional<std::string> bytes;
        std::optional<std::string> load_error;
        const char* logged;
    };
    const Case cases[] = {
        {"bad boolean", bad_boolean, std::nullopt,
         "warn tarnwick::desktop::window_state the window state file is ignored: invalid boolean byte 2"},
        {"truncated", encode_state_file({{"main", moved}}).substr(0, 55), std::nullopt,
         "warn tarnwick::desktop::window_state the window state file is ignored: the file ends early"},
        {"unreadable", std::nullopt, "cannot read it",
         "warn tarnwick::desktop::window_state the window state is not read: cannot read it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The capture has to exist before start(), because the warning is logged while the file is
        // loaded.
        testing::LogCapture log("warn");
        m_stored = std::make_shared<Stored>();
        m_stored->bytes = c.bytes;
        m_stored->load_error = c.load_error;
        start();
        // These are the configured values and not the record's 900 x 700 at 100, 200: one bad byte
        // discards the whole file.
        EXPECT_EQ(*m_window->inner_size(), (host::PhysicalSize{800, 800}));
        EXPECT_EQ(*m_window->outer_position(), (host::PhysicalPosition{0, 0}));
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.logged});
    }
}

// The user's geometry is in a file the program could not read (its mode,
// a disk error): writing the defaults over it at exit would lose it for good.
TEST_F(WindowStateTest, AFileThatCouldNotBeReadIsNeverOverwritten) {
    m_stored->bytes = "the user's geometry";
    m_stored->load_error = "cannot read /state/.window-state: Permission denied";
    start();
    // An explicit save from the page is refused as well, so the protection does not depend on the
    // way a save is requested.
    auto outcome = call("save_window_state", R"({"flags":63})");
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.value.as_string(), "the window state file could not be read at start and is left as it is");
    // Capturing starts after the command, so the expected single line comes from the exit hook.
    testing::LogCapture log("warn");
    m_facility->on_exit(m_app->handle());
    EXPECT_EQ(m_stored->saves, 0);
    EXPECT_EQ(m_stored->bytes, "the user's geometry");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"warn tarnwick::desktop::window_state the window state was not "
                                                    "saved: the window state file could not be read at start and "
                                                    "is left as it is"});
}

TEST_F(WindowStateTest, PageCommandsAnswerWithTheExactTexts) {
    start(StateMap{{"main", WindowState{900, 700, 100, 200, 0, 0, false, true, true, false}}});
    struct Case {
        const char* command;
        const char* args;
        bool ok;
        const char* answer;  // JSON of the value, or the rejection text
    };
    // 63 sets the six lowest bits, and 64 is the first bit that is refused. 4294967295 still fits
    // a u32 and fails as flags, while 4294967296 and -1 already fail as numbers, with a different
    // text. Zero is a valid choice of flags.
    const Case cases[] = {
        {"save_window_state", R"({"flags":63})", true, "null"},
        {"save_window_state", R"({"flags":0})", true, "null"},
        {"save_window_state", R"({"flags":64})", false, "Invalid state flags bits: 64"},
        {"save_window_state", R"({"flags":4294967295})", false, "Invalid state flags bits: 4294967295"},
        {"save_window_state", R"({})", false,
         "invalid args `flags` for command `save_window_state`: command save_window_state missing required key flags"},
        {"save_window_state", R"({"flags":"63"})", false,
         "invalid args `flags` for command `save_window_state`: invalid type: string \"63\", expected u32"},
        {"save_window_state", R"({"flags":-1})", false,
         "invalid args `flags` for command `save_window_state`: invalid value: integer `-1`, expected u32"},
        {"save_window_state", R"({"flags":4294967296})", false,
         "invalid args `flags` for command `save_window_state`: invalid value: integer `4294967296`, expected u32"},
        {"restore_state", R"({"label":"main","flags":63})", true, "null"},
        {"restore_state", R"({"label":"main","flags":64})", false, "Invalid state flags bits: 64"},
        {"restore_state", R"({"label":"settings","flags":63})", false, "Couldn't find window with label: settings"},
        {"restore_state", R"({"flags":63})", false,
         "invalid args `label` for command `restore_state`: command restore_state missing required key label"},
        {"restoreState", R"({})", false, "command restoreState not found"},
    };
    // One application serves all the cases, so no case may leave it in a state that changes a
    // later answer.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        auto outcome = call(c.command, c.args);
        ASSERT_TRUE(outcome.completed);
        EXPECT_EQ(outcome.ok, c.ok);
        // A success is compared as JSON, which gives "null" for an empty answer; a rejection is a
        // string value and is compared without JSON quotes.
        EXPECT_EQ(outcome.ok ? json::serialize(outcome.value) : std::string(outcome.value.as_string()), c.answer);
    }
}

TEST_F(WindowStateTest, SaveWritesTheWindowNowAndRestoreAppliesTheSelectedFlagsOnly) {
    start(StateMap{{"main", WindowState{900, 700, 100, 200, 0, 0, false, true, true, false}}});
    ASSERT_TRUE(m_window->set_inner_size({1000, 750}));
    ASSERT_TRUE(call("save_window_state", R"({"flags":63})").ok);
    // Exactly one save: neither restoring at start nor the resize above wrote the file.
    EXPECT_EQ(m_stored->saves, 1);
    // The width is read from the window when the command runs; the file still held 900 until then.
    EXPECT_EQ(saved().at("main").width, 1000);

    // Size alone: the window returns to the saved size and stays where it is.
    ASSERT_TRUE(m_window->set_inner_size({1200, 900}));
    ASSERT_TRUE(m_window->set_outer_position({300, 300}));
    // Flag 1 selects the size alone. The window goes from 1200 x 900 back to 1000 x 750, and the
    // place 300, 300 differs from the saved one, so a position restored by mistake would show.
    ASSERT_TRUE(call("restore_state", R"({"label":"main","flags":1})").ok);
    EXPECT_EQ(*m_window->inner_size(), (host::PhysicalSize{1000, 750}));
    EXPECT_EQ(*m_window->outer_position(), (host::PhysicalPosition{300, 300}));
}

TEST_F(WindowStateTest, AFailedSaveReachesThePageAndIsOnlyLoggedAtExit) {
    start();
    // Set after start(), so loading succeeds and the failure is purely one of writing.
    m_stored->save_error = "cannot write /state/.window-state: No space left on device";
    auto outcome = call("save_window_state", R"({"flags":63})");
    EXPECT_FALSE(outcome.ok);
    // The page gets the storage's own text unchanged, while the log line at exit puts "the window
    // state was not saved: " in front of it.
    EXPECT_EQ(outcome.value.as_string(), "cannot write /state/.window-state: No space left on device");
    testing::LogCapture log("warn");
    // The failed save must not throw or stop the exit; a single warning is its only trace.
    m_facility->on_exit(m_app->handle());
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"warn tarnwick::desktop::window_state the window state was not "
                                       "saved: cannot write /state/.window-state: No space left on device"});
}

}  // namespace
}  // namespace tarnwick::desktop::window_state
