// The updater's Windows side under wine: extraction into a fresh ".tmp"
// folder, the exe path through the shell with a stand-in installer that
// records its arguments, and the msi argument vectors.

#include "desktop/updater/installer.hpp"

#include <windows.h>
#include <shellapi.h>

#include "desktop/updater/settings.hpp"
#include "desktop/updater/windows_plan.hpp"
#include "desktop/updater/zip_extract.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <thread>

namespace tarnwick::desktop::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that cannot be opened reads as an empty string rather than failing, so a missing record
// shows up as a text mismatch in the caller.
std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the download does: the archive into a fresh staging folder.
Staging staged(Installer& installer, const fs::path& archive) {
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and so do not
    // compile in a function that returns one.
    auto staging = installer.stage();
    EXPECT_TRUE(staging) << staging.error().chain();
    // The archive names are relative, so the tests must run with the folder of the built archives
    // as working folder. Without an overwrite option the copy throws if the target already exists.
    fs::copy_file(archive, staging->archive);
    return *staging;
}

// A snapshot of the ".tmp" folders in the temp folder. Taken before and after an install, the
// difference shows which folders the install left behind.
std::set<fs::path> temp_folders() {
    std::set<fs::path> out;
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
        if (e.is_directory() && e.path().filename().string().starts_with(".tmp")) out.insert(e.path());
    return out;
}

UpdaterSettings passive() {
    UpdaterSettings settings;
    settings.product_name = "Tarnwick";
    settings.windows_install_mode = "passive";
    return settings;
}

// Archives made at build time (tests/windows/CMakeLists.txt) beside this
// program: setup.exe (the recording installer) with a readme, and a readme
// alone.
TEST(WindowsInstall, ExtractsIntoAFreshFolderAndOpensTheExeWithPassiveArguments) {
    const fs::path record = fs::temp_directory_path() / "tarnwick-installer-args.txt";
    // A record left by an earlier run would end the wait below at once and be taken for this run's
    // arguments. Removing a file that is not there is no error.
    fs::remove(record);
    fs::remove(record.string() + ".line");
    // Set in this process's own environment, which the programs it starts inherit; it tells the
    // recording installer where to write.
    ASSERT_TRUE(SetEnvironmentVariableW(L"TARNWICK_RECORD_ARGS", record.wstring().c_str()));
    // Must come before staging and installing, or the new folder would already count as old.
    const auto before = temp_folders();

    auto installer = make_installer(passive(), {"C:\\Program Files\\Tarnwick\\tarnwick.exe", {}});
    auto outcome = installer->install(staged(*installer, "update_with_exe.zip"), {});
    ASSERT_TRUE(outcome) << outcome.error().chain();
    EXPECT_EQ(*outcome, InstallOutcome::installer_started);

    // Staging and extraction together may leave just one new ".tmp" folder. Another program making
    // such a folder in the meantime would be counted too.
    std::vector<fs::path> made;
    for (const auto& folder : temp_folders())
        if (!before.contains(folder)) made.push_back(folder);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(fs::exists(made[0] / "setup.exe"));
    EXPECT_TRUE(fs::exists(made[0] / "readme.txt"));

    std::string args;
    // The install returns once the installer is started, not when it has finished, so the record
    // is polled for every 50 ms. After 60 seconds args is still empty and the comparison below
    // fails.
    for (auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;) {
        if (fs::exists(record)) {
            args = read_text(record);
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    const fs::path whole_line = record.string() + ".line";
    EXPECT_EQ(args, "/P /R") << "the installer's whole command line: " << read_text(whole_line);
    fs::remove(record);
    fs::remove(whole_line);
    fs::remove_all(made[0]);
}

// Finding no installer is a success with an outcome of its own, not an error, so callers must look
// at the value as well. The apply_update tool turns this outcome into a failure itself.
TEST(WindowsInstall, AnArchiveWithoutAnInstallerReturns) {
    auto installer = make_installer(passive(), {"C:\\Tarnwick\\tarnwick.exe", {}});
    auto outcome = installer->install(staged(*installer, "update_without_installer.zip"), {});
    ASSERT_TRUE(outcome) << outcome.error().chain();
    EXPECT_EQ(*outcome, InstallOutcome::installed);
}

// Gives an empty string when no record appears within 60 seconds.
std::string wait_for_record(const fs::path& record) {
    for (auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;) {
        if (fs::exists(record)) return read_text(record);
        std::this_thread::sleep_for(50ms);
    }
    return {};
}

// The elevated update task exists (the stand-in schtasks.exe beside this
// program says so) but does not run the package: PowerShell (the recording
// stand-in under a SYSTEMROOT of the test's own) is given the package where
// it was moved for the task, which is where it still lies.
TEST(WindowsInstall, AnElevatedTaskThatDoesNotRunLeavesThePackageToPowerShellWhereItLies) {
    const fs::path root = fs::temp_directory_path() / "tarnwick-fake-root";
    // The same path below the root that powershell_path builds from SYSTEMROOT, so the recording
    // program is found in PowerShell's place.
    const fs::path powershell = root / "System32" / "WindowsPowerShell" / "v1.0" / "powershell.exe";
    fs::create_directories(powershell.parent_path());
    // Overwrites, since a run that stopped early leaves its copy behind and a plain copy would
    // then throw.
    fs::copy_file("record_args.exe", powershell, fs::copy_options::overwrite_existing);
    const fs::path record = fs::temp_directory_path() / "tarnwick-powershell-args.txt";
    fs::remove(record);
    ASSERT_TRUE(SetEnvironmentVariableW(L"TARNWICK_RECORD_ARGS", record.wstring().c_str()));
    wchar_t saved_root[MAX_PATH] = {};
    // A length of 0 is taken to mean the variable was not set.
    const bool had_root = GetEnvironmentVariableW(L"SYSTEMROOT", saved_root, MAX_PATH) > 0;
    ASSERT_TRUE(SetEnvironmentVariableW(L"SYSTEMROOT", root.wstring().c_str()));

    auto installer = make_installer(passive(), {"C:\\Tarnwick\\tarnwick.exe", {}});
    auto outcome = installer->install(staged(*installer, "update_with_msi.zip"),
                                      PlatformRelease{.url = "", .signature = "", .with_elevated_task = true});
    // Restored before the assertions, because a failing ASSERT leaves the test at once and the
    // later tests in this process would keep the false root. A null value deletes the variable,
    // which is right when there was none.
    SetEnvironmentVariableW(L"SYSTEMROOT", had_root ? saved_root : nullptr);
    ASSERT_TRUE(outcome) << outcome.error().chain();
    EXPECT_EQ(*outcome, InstallOutcome::installer_started);

    const fs::path moved = fs::temp_directory_path() / "tarnwick.msi";
    EXPECT_TRUE(fs::exists(moved)) << "the package was not moved for the task";
    std::string native = moved.string();
    // The recorded command line is searched for the path with backslashes, so a temp path spelled
    // with forward slashes has to be converted first.
    std::ranges::replace(native, '/', '\\');
    const std::string args = wait_for_record(record);
    // The recorded text is PowerShell's command line, its quotes escaped.
    EXPECT_NE(args.find(native), std::string::npos) << "PowerShell was given: " << args;
    // The name the package has inside the archive must not appear: after the move, nothing lies at
    // that path any more.
    EXPECT_EQ(args.find("package.msi"), std::string::npos) << "PowerShell was given: " << args;
    fs::remove(moved);
    fs::remove(record);
    fs::remove(record.string() + ".line");
    fs::remove_all(root);
}

TEST(WindowsInstall, EntryNamesThatLeaveTheFolderAreRefused) {
    // A full drive path, a path relative to a drive's current folder, a rooted path, a plain step
    // up, and one that goes down one level and up two, ending above the start.
    for (const char* bad : {"C:/Windows/evil.dll", "c:evil.dll", "\\Windows\\evil.dll", "..\\evil.dll", "a/../../x"})
        EXPECT_FALSE(safe_entry_path(bad)) << bad;
    EXPECT_EQ(safe_entry_path("dir\\setup.exe")->generic_string(), "dir/setup.exe");
}

TEST(WindowsPlan, ExeParametersAndInstallerKinds) {
    // The mode's switches come first and the extra arguments follow; "basic" adds no switch of its
    // own.
    EXPECT_EQ(exe_parameters("passive", {}), "/P /R");
    EXPECT_EQ(exe_parameters("quiet", {}), "/S /R");
    EXPECT_EQ(exe_parameters("basic", {"/D=C:\\x"}), "/D=C:\\x");
    EXPECT_EQ(exe_parameters("passive", {"/x", "/y"}), "/P /R /x /y");
    // The extension is matched without regard to case.
    EXPECT_EQ(installer_kind("Setup.EXE"), InstallerKind::exe);
    EXPECT_EQ(installer_kind("tarnwick_2.3.0_x64.msi"), InstallerKind::msi);
    EXPECT_EQ(installer_kind("readme.txt"), std::nullopt);
    EXPECT_EQ(elevated_task_name("C:\\Program Files\\Tarnwick\\tarnwick.exe"), "Update tarnwick - Skip UAC");
    EXPECT_EQ(schtasks_query_args("Update tarnwick - Skip UAC"),
              (std::vector<std::string>{"/QUERY", "/TN", "Update tarnwick - Skip UAC"}));
    EXPECT_EQ(schtasks_run_args("T"), (std::vector<std::string>{"/RUN", "/TN", "T"}));
    EXPECT_EQ(powershell_path("C:\\Windows"), "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
    // Without a system root the bare name is left, to be found by the system's search.
    EXPECT_EQ(powershell_path(std::nullopt), "powershell.exe");
}

TEST(WindowsPlan, MsiArgumentVectors) {
    const fs::path msi = "C:\\Users\\Ana\\AppData\\Local\\Temp\\.tmpAbC\\tarnwick_2.3.0_x64.msi";
    const fs::path exe = "C:\\Program Files\\Tarnwick\\tarnwick.exe";
    struct Case {
        const char* mode;
        std::vector<std::string> extra;
        std::vector<std::string> program_args;
        std::vector<std::string> powershell;
        std::vector<std::string> msiexec;
    };
    // The part shared by every case. The elements are joined into one script: "/i," ends in a
    // comma and each tail begins with one, so the package path sits inside a single argument list.
    const std::vector<std::string> head = {"-NoProfile",
                                           "-WindowStyle",
                                           "Hidden",
                                           "Start-Process",
                                           "-Wait",
                                           "-FilePath",
                                           "$Env:SYSTEMROOT\\System32\\msiexec.exe",
                                           "-ArgumentList",
                                           "/i,",
                                           "\"\"\"" + msi.string() + "\"\"\""};
    // The semicolon in a tail ends the first Start-Process; because of -Wait, the second opens the
    // program only after msiexec has ended.
    auto with_head = [&](std::vector<std::string> tail) {
        auto all = head;
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    const std::string quoted_exe = "\"" + exe.string() + "\"";
    // Extra arguments go between the mode's switch and /promptrestart in both vectors. The
    // program's own arguments appear only for PowerShell, joined into one element: "--minimized"
    // and "x y" become "--minimized, x y". With none, the second -ArgumentList is left out.
    const Case cases[] = {
        {"passive",
         {},
         {},
         with_head({", /passive, /promptrestart;", "Start-Process", quoted_exe}),
         {"/i", msi.string(), "/passive", "/promptrestart"}},
        {"quiet",
         {},
         {},
         with_head({", /quiet, /promptrestart;", "Start-Process", quoted_exe}),
         {"/i", msi.string(), "/quiet", "/promptrestart"}},
        {"basic",
         {},
         {},
         with_head({", /qb+, /promptrestart;", "Start-Process", quoted_exe}),
         {"/i", msi.string(), "/qb+", "/promptrestart"}},
        {"passive",
         {"/norestart", "ALLUSERS=1"},
         {"--minimized", "x y"},
         with_head({", /passive, /norestart, ALLUSERS=1, /promptrestart;", "Start-Process", quoted_exe, "-ArgumentList",
                    "--minimized, x y"}),
         {"/i", msi.string(), "/passive", "/norestart", "ALLUSERS=1", "/promptrestart"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(powershell_msi_args(msi, c.mode, c.extra, exe, c.program_args), c.powershell) << c.mode;
        EXPECT_EQ(msiexec_args(msi, c.mode, c.extra), c.msiexec) << c.mode;
    }
}

// The command line made from a vector splits back into the same vector with
// the system's own rules.
TEST(WindowsPlan, CommandLinesSplitBackIntoTheirArguments) {
    // The awkward inputs for quoting: an empty argument, which vanishes unless quoted; a backslash
    // at the end of an argument with spaces, which would escape the closing quote unless doubled;
    // quotes inside; tabs; and blanks alone.
    const std::vector<std::vector<std::wstring>> cases = {
        {L"powershell.exe", L"-NoProfile", L"\"\"\"C:\\a b\\x.msi\"\"\"", L", /passive, /promptrestart;"},
        {L"C:\\Program Files\\x.exe", L"", L"a\\\\b", L"ends with \\", L"quote\"inside", L"tab\there"},
        {L"x.exe", L"\\\\server\\share\\", L"\\\"", L"  "},
    };
    for (const auto& argv : cases) {
        const std::wstring line = windows_command_line(argv);
        int count = 0;
        LPWSTR* split = CommandLineToArgvW(line.c_str(), &count);
        ASSERT_NE(split, nullptr);
        // The strings are copied out before LocalFree, which releases the array and its text as
        // one block.
        std::vector<std::wstring> back(split, split + count);
        LocalFree(split);
        EXPECT_EQ(back, argv) << std::string(line.begin(), line.end());
    }
}

}  // namespace
}  // namespace tarnwick::desktop::updater
