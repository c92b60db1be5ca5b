// Files a page saves: the program's own pages save into the user's download
// folder under a name that replaces nothing, and a page of another origin
// saves nothing; each is logged.

#include "program_fixture.hpp"

namespace tarnwick::e2e {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every file below folder, relative to it.
std::vector<std::string> files_below(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file()) found.push_back(fs::relative(it->path(), folder).string());
    return found;
}

class DownloadTest : public ProgramTest {};

TEST_F(DownloadTest, OnlyTheProgramsOwnPagesSaveFiles) {
    const fs::path home = m_dir.path() / "home";
    const fs::path saved = home / "Saved";
    fs::create_directories(home / ".config");
    std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Saved\"\n";
    fs::create_directories(saved);
    std::ofstream(saved / "notes.txt") << "the user's own";

    const std::string foreign = m_server->origin(foreign_host) + "/download.html?names=evil.desktop";
    start_program("download.html?names=notes.txt,notes.txt&next=" + foreign);
    ASSERT_FALSE(report("download-127.0.0.1").empty());
    ASSERT_FALSE(report("download-127.0.0.2").empty());
    EXPECT_TRUE(wait_for_output("Refused a download of \"data:text/plain,")) << program_output("program.err");
    EXPECT_NE(program_output("program.err").find(" from \"" + m_server->origin(foreign_host) + "/download.html"),
              std::string::npos);

    const std::string own = "from " + m_server->origin(local_host);
    const auto both_saved = poll_until<bool>(
        [&]() -> std::optional<bool> {
            if (contents(saved / "notes (1).txt") == own && contents(saved / "notes (2).txt") == own) return true;
            return std::nullopt;
        },
        30s);
    EXPECT_TRUE(both_saved) << program_output("program.err");
    EXPECT_EQ(contents(saved / "notes.txt"), "the user's own");
    EXPECT_TRUE(wait_for_output("Saved a download of \"data:text/plain,")) << program_output("program.err");
    EXPECT_TRUE(wait_for_output("notes (2).txt\"")) << program_output("program.err");
    // The other origin's file is nowhere in the home folder.
    for (const auto& file : files_below(home)) EXPECT_EQ(file.find("evil"), std::string::npos) << file;
}

}  // namespace
}  // namespace tarnwick::e2e
