// The application menu of the real program, driven from the keyboard: the
// debug snapshot reaches the page as an event of the window; Quit and Close
// end the program with status 0.

#include "program_fixture.hpp"

namespace tarnwick::e2e {
namespace {

using MenuTest = ProgramTest;

TEST_F(MenuTest, SnapshotReachesTheListeningPageWithTheWindowAsSource) {
    start_program("menu.html");
    ASSERT_FALSE(report("ready").empty());
    // "Debug" is the last submenu of development builds; Snapshot its first item.
    std::optional<json::object> snapshot;
    for (int attempt = 0; attempt < 3 && !snapshot; ++attempt) {
        ASSERT_TRUE(press({"F10", "Left", "Down", "Return"}));
        snapshot = m_server->wait_report("snapshot-1", 5s);
    }
    ASSERT_TRUE(snapshot) << "no snapshot event; stderr:\n" << program_output("program.err");
    EXPECT_EQ(*snapshot, json::parse(R"({"event":"debug:snapshot","windowLabel":"main","payload":null})"));
    EXPECT_NE(program_output("program.out").find("Snapshot clicked\n"), std::string::npos);
    // One choice, one event.
    EXPECT_FALSE(m_server->wait_report("snapshot-2", 1s));
}

TEST_F(MenuTest, QuitAndCloseEndTheProgramWithStatusZero) {
    struct Case {
        const char* item;
        std::vector<std::string> keys;  // from the opened "File" menu
    };
    for (const Case& c : {Case{"Close", {"F10", "Down", "Return"}}, Case{"Quit", {"F10", "Down", "Down", "Return"}}}) {
        SCOPED_TRACE(c.item);
        start_program("menu.html");
        ASSERT_FALSE(report("ready").empty());
        std::optional<int> status;
        for (int attempt = 0; attempt < 3 && !status; ++attempt) {
            ASSERT_TRUE(press(c.keys));
            status = m_program.wait_exit(10s);
        }
        ASSERT_TRUE(status) << "the program still runs after File > " << c.item;
        EXPECT_EQ(*status, 0);
        m_program.stop();
        std::filesystem::remove(m_dir.path() / "requests.jsonl");
    }
}

}  // namespace
}  // namespace tarnwick::e2e
