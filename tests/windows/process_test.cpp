/*
 * Starts the probe program as a child process with a quoted command line, then waits for it to end
 * with status 0. The probe starts a copy of itself, and both append to one marker file in a folder
 * named after this process's id. The test compares the two recorded lines at the end, so the
 * folder has to be emptied before the probe runs.
 */
#include "platform/process.hpp"

#include <windows.h>

#include <gtest/gtest.h>
#include "platform/executable_dir.hpp"
#include "support/relaunch_marker.hpp"

#include <filesystem>
#include <string>

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;

// The probe starts itself again through platform::relaunch with the command
// line it was given; the copy writes its own line and ends.
TEST(Relaunch, StartsTheProgramAgainWithTheSameArguments) {
    auto dir = platform::executable_dir();
    ASSERT_TRUE(dir);
    const fs::path probe = *dir / "relaunch_probe.exe";
    ASSERT_TRUE(fs::exists(probe));
    const fs::path folder =
        fs::temp_directory_path() / ("tarnwick-relaunch-" + std::to_string(::GetCurrentProcessId()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path marker = folder / "marker";

    // The empty last argument needs its own quotes, or it would vanish from the command line.
    std::wstring command = L"\"" + probe.wstring() + L"\" \"" + marker.wstring() + L"\" \"two words\" \"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(::CreateProcessW(probe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                 &process));
    ::CloseHandle(process.hThread);
    ASSERT_EQ(::WaitForSingleObject(process.hProcess, 30'000), WAIT_OBJECT_0);
    DWORD exit_code = 1;
    ::GetExitCodeProcess(process.hProcess, &exit_code);
    ::CloseHandle(process.hProcess);
    EXPECT_EQ(exit_code, 0u);

    // The handle waited on above belongs to the first process only, so the copy's line is awaited
    // through the file.
    EXPECT_EQ(wait_for_marker_lines(marker, 2, std::chrono::seconds(30)),
              relaunched_lines(marker.string() + "|two words|"));
    std::error_code ec;
    fs::remove_all(folder, ec);
}

}  // namespace
}  // namespace tarnwick::testing
