// The real program installs the Stream Deck plug-in at start: a home folder
// of its own whose configuration folder (the roaming folder on Linux) holds
// the Stream Deck plug-ins folder, or not.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "program_fixture.hpp"

namespace tarnwick::e2e {
namespace {

namespace fs = std::filesystem;

constexpr auto start_timeout = 60s;

// Relative paths of everything below dir, folders marked with a '/', with
// each file's size: enough to tell a whole copy from a partial one.
std::vector<std::string> tree_of(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = entry.path().lexically_relative(dir).generic_string();
        out.push_back(entry.is_directory() ? name + "/" : name + " " + std::to_string(entry.file_size()));
    }
    std::sort(out.begin(), out.end());
    return out;
}

class InstallerProgram : public ProgramTest {
protected:
    [[nodiscard]] fs::path plugins() const {
        return m_dir.path() / "home" / ".config" / "Elgato" / "StreamDeck" / "Plugins";
    }
    [[nodiscard]] fs::path target() const { return plugins() / "com.quenfall.tarnwick.sdPlugin"; }
};

TEST_F(InstallerProgram, CopiesThePluginFreshAtStart) {
    fs::create_directories(target() / "images");
    std::ofstream(target() / "left-over.txt") << "from an older version";
    std::ofstream(target() / "manifest.json") << "{}";

    start_program("bridge.html");
    ASSERT_TRUE(wait_for_output("StreamDeck plugin initialized successfully", start_timeout))
        << program_output("program.err");

    const std::string err = program_output("program.err");
    EXPECT_NE(err.find("tarnwick::stream_deck::streamdeck"), std::string::npos) << err;
    EXPECT_NE(err.find("StreamDeck plugin already exists at " + target().string()), std::string::npos) << err;
    // The folder beside the program: streamdeck/ with the bundled plug-in program in bin/.
    EXPECT_EQ(tree_of(target()), tree_of(fs::path(TARNWICK_BINARY_DIR) / "_up_" / "streamdeck"));
    EXPECT_TRUE(fs::is_regular_file(target() / "bin" / "plugin.js"));
    // The start goes on: the program is still running.
    EXPECT_FALSE(m_program.wait_exit(0ms).has_value());
}

// Started without a terminal (its standard error stream is a file here, as
// under a desktop's launcher), the program also shows why it stops in a
// message box, which it waits for; the log file has the same lines.
TEST_F(InstallerProgram, FileInPlaceOfThePluginStopsTheStart) {
    fs::create_directories(plugins());
    std::ofstream(target()) << "not a folder";

    start_program("bridge.html");
    const auto box = poll_until<std::string>(
        [&] {
            return run_capture({"xdotool", "search", "--onlyvisible", "--name", "^Tarnwick$"}, env());
        },
        start_timeout);
    ASSERT_TRUE(box) << program_output("program.err");
    EXPECT_FALSE(m_program.wait_exit(500ms).has_value()) << "the program did not wait for the box";
    const std::string id = box->substr(0, box->find('\n'));
    ASSERT_TRUE(run_capture({"xdotool", "windowfocus", "--sync", id, "key", "Return"}, env()));

    const auto status = m_program.wait_exit(start_timeout);
    ASSERT_TRUE(status.has_value()) << "the program kept running";
    EXPECT_NE(*status, 0);
    const std::string err = program_output("program.err");
    const std::string said = "Failed to initialize streamdeck: Failed to remove existing plugin directory";
    EXPECT_NE(err.find(said), std::string::npos) << err;
    EXPECT_TRUE(fs::is_regular_file(target()));

    std::ifstream in(m_dir.path() / "home" / ".local" / "state" / "com.quenfall.tarnwick" / "logs" / "tarnwick.log");
    std::stringstream log;
    log << in.rdbuf();
    EXPECT_NE(log.str().find("StreamDeck plugin already exists at"), std::string::npos) << log.str();
}

TEST_F(InstallerProgram, WithoutStreamDeckNothingIsTouched) {
    start_program("bridge.html");
    ASSERT_TRUE(wait_for_output("StreamDeck not found", start_timeout)) << program_output("program.err");
    EXPECT_FALSE(fs::exists(m_dir.path() / "home" / ".config" / "Elgato"));
    EXPECT_FALSE(m_program.wait_exit(0ms).has_value());
}

}  // namespace
}  // namespace tarnwick::e2e
