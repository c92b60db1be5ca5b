// The state file on a real disk: the atomic replacement, the bounded read,
// and the folder the window-state file goes into.

#include "desktop/window_state/state_storage.hpp"

#include "platform/atomic_file.hpp"
#include "support/temp_dir.hpp"
#include "support/umask.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace tarnwick::desktop::window_state {
namespace {

namespace fs = std::filesystem;

using test::TempDir;

// Opened in binary mode so that the bytes come back as they are on disk. A file that cannot be
// opened reads as an empty string.
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // The order in which a directory is listed is unspecified, so the names are sorted before a
    // test compares them.
    std::ranges::sort(names);
    return names;
}

TEST(AtomicFile, ReplacesTheFileAndLeavesNothingElse) {
    TempDir temp;
    const auto file = temp.path() / ".window-state";
    // The stream is a temporary and closes at the end of this statement, so the old contents are
    // on disk before the replacement starts.
    std::ofstream(file) << "old contents";
    // The length is given because of the zero byte: 3 + 1 + 5 = 9. Without it the string would end
    // after "new", and a writer that stops at a zero byte would go unnoticed.
    ASSERT_TRUE(platform::replace_file_atomically(file, std::string("new\0bytes", 9)));
    EXPECT_EQ(contents(file), std::string("new\0bytes", 9));
    // A temporary file left behind would show up here as a second name.
    EXPECT_EQ(names_in(temp.path()), std::vector<std::string>{".window-state"});
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // what a user's state needs
}

TEST(AtomicFile, AFailedReplacementKeepsTheOldStateAndCleansUp) {
    TempDir temp;
    // A folder where the file should go: the rename fails after the
    // temporary file was written.
    const auto blocked = temp.path() / ".window-state";
    fs::create_directories(blocked / "inside");
    auto written = platform::replace_file_atomically(blocked, "bytes");
    ASSERT_FALSE(written);
    // This is what rename reports for a file put over a folder, so the system's error code reaches
    // the caller unchanged.
    EXPECT_EQ(written.error().value(), EISDIR);
    EXPECT_EQ(names_in(temp.path()), std::vector<std::string>{".window-state"});
    EXPECT_TRUE(fs::exists(blocked / "inside"));

    // The parent folder is missing too: the replacement does not create it but fails.
    EXPECT_FALSE(platform::replace_file_atomically(temp.path() / "missing" / "file", "bytes"));
}

// What a bounded read gave: the contents, "<absent>", or "<error: ...>".
std::string read_result(const fs::path& file, std::size_t limit) {
    // There are three outcomes in two layers: the outer result holds an error or a success, and
    // the optional inside it is empty when there is no file.
    auto read = platform::read_file_bounded(file, limit);
    if (!read) return "<error: " + read.error().message() + ">";
    return *read ? **read : "<absent>";
}

TEST(AtomicFile, ReadsAreBounded) {
    TempDir temp;
    const auto file = temp.path() / "f";
    EXPECT_EQ(read_result(file, 10), "<absent>");
    std::ofstream(file) << "0123456789";
    EXPECT_EQ(read_result(file, 10), "0123456789");
    // The limit is inclusive. Ten bytes fit a limit of 10, while a limit of 9 gives an error and
    // not the first nine bytes.
    EXPECT_EQ(read_result(file, 9), "<error: " + std::make_error_code(std::errc::file_too_large).message() + ">");
    EXPECT_FALSE(platform::read_file_bounded(temp.path(), 10));  // a folder is no file
}

TEST(FileStateStorage, KeepsTheFileInTheIdentifiersFolder) {
    TempDir temp;
    // The "state" folder does not exist yet. Loading must report that nothing is stored, not an
    // error, and saving must create this folder and the identifier's folder inside it.
    auto storage = file_state_storage([&]() -> platform::OsResult<fs::path> { return temp.path() / "state"; },
                                      "com.quenfall.tarnwick");
    auto nothing = storage->load();
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(*nothing);
    ASSERT_TRUE(storage->save("56 bytes or so"));
    EXPECT_EQ(contents(temp.path() / "state" / "com.quenfall.tarnwick" / ".window-state"), "56 bytes or so");
    auto loaded = storage->load();
    // Both layers are checked before the double dereference below: the load succeeded, and it
    // found a file.
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ(**loaded, "56 bytes or so");
}

TEST(FileStateStorage, UnderAnOpenUmaskTheFoldersAndTheFileArePrivate) {
    TempDir temp;
    // With a umask of 0 the system takes no permission bits away, so the private modes below can
    // only come from the storage code itself.
    const tarnwick::testing::ScopedUmask open_umask(0);
    auto storage = file_state_storage([&]() -> platform::OsResult<fs::path> { return temp.path() / "share"; },
                                      "com.quenfall.tarnwick");
    ASSERT_TRUE(storage->save("state"));
    using tarnwick::testing::mode_of;
    EXPECT_EQ(mode_of((temp.path() / "share").c_str()), 0700u);
    EXPECT_EQ(mode_of((temp.path() / "share" / "com.quenfall.tarnwick").c_str()), 0700u);
    EXPECT_EQ(mode_of((temp.path() / "share" / "com.quenfall.tarnwick" / ".window-state").c_str()), 0600u);
    // A folder that was there keeps its mode.
    fs::permissions(temp.path() / "share", static_cast<fs::perms>(0750));
    // 0750 differs from the 0700 of a folder made by the storage, so a save that set the mode
    // again would be noticed.
    ASSERT_TRUE(storage->save("state"));
    EXPECT_EQ(mode_of((temp.path() / "share").c_str()), 0750u);
}

TEST(FileStateStorage, NoPerUserFolderIsAnErrorBothWays) {
    // Creating the storage succeeds even though the folder cannot be found; the error appears on
    // load and on save.
    auto storage = file_state_storage(
        []() -> platform::OsResult<fs::path> {
            return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
        },
        "com.quenfall.tarnwick");
    auto loaded = storage->load();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message, "cannot find the per-user folder for the window state");
    auto saved = storage->save("x");
    ASSERT_FALSE(saved);
    // message holds only the outer text, as checked for load above, while chain() adds the cause
    // after a colon.
    EXPECT_EQ(saved.error().chain(), "cannot find the per-user folder for the window state: No such file or directory");
}

}  // namespace
}  // namespace tarnwick::desktop::window_state
