// What the program writes into the user's home, started with umask 000 as a
// desktop or script may do: nothing another user could change, and nothing
// of the page's data another user could read.

#include "program_fixture.hpp"
#include "support/umask.hpp"

#include <sys/stat.h>

namespace tarnwick::e2e {
namespace {

namespace fs = std::filesystem;

class PrivateFilesTest : public ProgramTest {};

TEST_F(PrivateFilesTest, UnderAnOpenUmaskNothingInTheHomeIsOpenToOtherUsers) {
    const fs::path home = m_dir.path() / "home";
    fs::create_directories(home / ".config");  // the test's own, as a desktop would have it
    {
        const tarnwick::testing::ScopedUmask open_umask(0);
        start_program("private_files.html");
    }
    ASSERT_FALSE(report("ready").empty());
    m_program.stop();

    // A path is open to others when every folder above it (below the home)
    // lets them through and the path itself lets them write, or, for the
    // page's data, read.
    std::vector<std::string> open;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(home, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        bool reachable = true;
        for (fs::path up = it->path().parent_path(); up != home && reachable; up = up.parent_path())
            reachable = (tarnwick::testing::mode_of(up.c_str()) & 011) != 0;
        if (!reachable) continue;
        const mode_t mode = tarnwick::testing::mode_of(it->path().c_str());
        const std::string relative = fs::relative(it->path(), home).string();
        const bool page_data = relative.find("localstorage") != std::string::npos;
        if (it->is_symlink()) continue;
        if ((mode & 022) != 0 || (page_data && (mode & 044) != 0))
            open.push_back(relative + " " + std::to_string(mode));
    }
    EXPECT_TRUE(open.empty()) << ::testing::PrintToString(open);
    // What the user's session and Stream Deck read stays readable.
    EXPECT_EQ(tarnwick::testing::mode_of((home / ".config" / "autostart" / "com.quenfall.tarnwick.desktop").c_str()),
              0644u);
}

}  // namespace
}  // namespace tarnwick::e2e
