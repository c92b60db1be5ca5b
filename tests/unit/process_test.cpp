/*
 * Runs a small probe program that relaunches itself, and checks through a marker file that both
 * runs received the same arguments.
 */
#include "platform/process.hpp"

#include "support/relaunch_marker.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;

// The probe starts itself again through platform::relaunch; the copy waits
// for the first run to end, then writes its own line.
TEST(Relaunch, StartsTheProgramAgainWithTheSameArguments) {
    // mkdtemp replaces the X characters in place, so the path must be a writable string.
    std::string folder = (fs::temp_directory_path() / "tarnwick-relaunch-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const fs::path marker = fs::path(folder) / "marker";

    // A space and an empty argument show whether arguments stay separate. argv points into these
    // strings, so they must not change before the spawn.
    std::vector<std::string> args{TARNWICK_RELAUNCH_PROBE, marker.string(), "two words", ""};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, TARNWICK_RELAUNCH_PROBE, nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // waitpid covers only the first run; the second line may come later, hence the wait of up to
    // 20 seconds.
    EXPECT_EQ(wait_for_marker_lines(marker, 2, std::chrono::seconds(20)),
              relaunched_lines(marker.string() + "|two words|"));
    std::error_code ec;
    fs::remove_all(folder, ec);
}

}  // namespace
}  // namespace tarnwick::testing
