// The one-time move of WebKit's folders from the program's old name to its
// identifier, on real folders.

#include "host/gtk/web_data.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>

namespace tarnwick::host::gtk {
namespace {

namespace fs = std::filesystem;

// One row of the table: `before` is built on disk, the move runs, then the whole tree must equal
// `after`. `before` may leave parent folders implied, but `after` must name each folder, with its
// trailing slash, in sorted order. In OldOnly two files become four entries: the new top folder,
// hsts-storage.sqlite, storage/ and storage/salt.
struct MoveCase {
    const char* name;
    std::vector<const char*> before;  // files under the base folder ("x/" a folder)
    std::vector<const char*> after;
    bool moved;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MoveCase; without it a failure would print the struct's raw bytes.
void PrintTo(const MoveCase& c, std::ostream* out) { *out << c.name; }

class WebDataFolders : public ::testing::TestWithParam<MoveCase> {
protected:
    void SetUp() override {
        // The random suffix keeps test processes running side by side out of each other's trees.
        m_base = fs::temp_directory_path() / ("tarnwick-web-data-" + std::to_string(std::random_device{}()));
        fs::create_directories(m_base);
    }
    void TearDown() override { fs::remove_all(m_base); }

    [[nodiscard]] std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(m_base))
            out.push_back(fs::relative(e.path(), m_base).string() + (e.is_directory() ? "/" : ""));
        // Directory iteration has no fixed order, so sorting is what makes the comparison with
        // `after` repeatable.
        std::ranges::sort(out);
        return out;
    }

    fs::path m_base;
};

TEST_P(WebDataFolders, MovesOnlyWebKitsFolderOfTheOldName) {
    const auto& c = GetParam();
    for (std::string file : c.before) {
        if (file.ends_with('/')) {
            fs::create_directories(m_base / file);
        } else {
            fs::create_directories((m_base / file).parent_path());
            // The temporary stream closes at the end of this statement, so the file is complete
            // before the move.
            std::ofstream(m_base / file) << file;
        }
    }
    auto moved = move_web_data_folders({m_base}, "tarnwick", "com.quenfall.tarnwick");
    // One base folder is passed in, so a move reports a single entry.
    EXPECT_EQ(moved.size(), c.moved ? 1u : 0u);
    EXPECT_EQ(files(), std::vector<std::string>(c.after.begin(), c.after.end()));
}

// The last argument turns each row's name into part of the test's name, so names must be unique
// and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, WebDataFolders,
    ::testing::Values(MoveCase{"OldOnly",
                               {"tarnwick/storage/salt", "tarnwick/hsts-storage.sqlite"},
                               {"com.quenfall.tarnwick/", "com.quenfall.tarnwick/hsts-storage.sqlite",
                                "com.quenfall.tarnwick/storage/", "com.quenfall.tarnwick/storage/salt"},
                               true},
                      MoveCase{"BothKeepTheNew",
                               {"tarnwick/old", "com.quenfall.tarnwick/new"},
                               {"com.quenfall.tarnwick/", "com.quenfall.tarnwick/new", "tarnwick/", "tarnwick/old"},
                               false},
                      MoveCase{"AProgramsFolderStays",
                               {"tarnwick/tarnwick", "tarnwick/_up_/streamdeck/"},
                               {"tarnwick/", "tarnwick/_up_/", "tarnwick/_up_/streamdeck/", "tarnwick/tarnwick"},
                               false},
                      MoveCase{"NeitherCreatesNothing", {}, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick::host::gtk
