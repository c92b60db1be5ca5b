/*
 * Checks that the updater's ZIP code keeps an unpacked archive inside its target folder and
 * refuses archives whose sizes or structure do not hold. One test feeds names straight to
 * safe_entry_path; the others build real archives on disk, read them back as bytes and pass them
 * to extract_zip with a new, empty target folder. The fixture owns one temporary folder that holds
 * sources, archives and targets, so a file written elsewhere in it can be told apart. The tests
 * need python3, and one needs the zip program as well.
 */
#include "desktop/updater/zip_extract.hpp"

#include "support/minisign_tool.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tarnwick::desktop::updater {
namespace {

namespace fs = std::filesystem;

TEST(ZipEntryNames, RefuseWhatLeavesTheFolder) {
    struct Case {
        const char* name;
        const char* path;  // nullptr: refused
    } cases[] = {
        {"tarnwick", "tarnwick"},
        {"_up_/streamdeck/manifest.json", "_up_/streamdeck/manifest.json"},
        {"./a//b/", "a/b"},
        {"dir\\file.exe", "dir/file.exe"},
        {"a..b/c..", "a..b/c.."},
        {"/etc/passwd", nullptr},
        {"\\Windows\\evil.dll", nullptr},
        {"C:/Windows/evil.dll", nullptr},
        {"c:evil.dll", nullptr},
        {"a/D:/evil", nullptr},
        {"../evil", nullptr},
        {"a/../../evil", nullptr},
        {"a\\..\\..\\evil", nullptr},
        {"a/..", nullptr},
        {"", nullptr},
    };
    // Names that are accepted come back normalized: "./a//b/" loses its dot, empty part and
    // trailing slash, and backslashes count as separators. Dots inside a part are harmless, so
    // "a..b/c.." stays as it is, while "a/.." is refused although it would not climb above the
    // folder.
    for (const auto& c : cases) {
        auto path = safe_entry_path(c.name);
        if (c.path) {
            ASSERT_TRUE(path) << c.name << ": " << path.error().message;
            EXPECT_EQ(path->generic_string(), c.path) << c.name;
        } else {
            EXPECT_FALSE(path) << c.name << " -> " << path->string();
        }
    }
}

class ZipExtract : public ::testing::Test {
protected:
    // Runs make_zip.py on a JSON list of entries, which can describe archives an ordinary zip tool
    // would not write. EXPECT_TRUE is used because the ASSERT macros cannot return from a function
    // that has a result.
    std::vector<std::uint8_t> archive_from(const std::string& spec) {
        const auto out = m_dir.path() / ("made" + std::to_string(m_count++) + ".zip");
        EXPECT_TRUE(e2e::run_capture(
            {"python3", std::string(TARNWICK_SOURCE_DIR) + "/tests/support/make_zip.py", out.string(), spec}, {}));
        return bytes(out);
    }
    static std::vector<std::uint8_t> bytes(const fs::path& file) {
        const std::string text = testing::read_file(file);
        return {text.begin(), text.end()};
    }
    // The counter is shared with archive_from, so no number is used twice. Tests call both within
    // one argument list, where C++ leaves the order open; either order gives distinct names.
    fs::path fresh_target() {
        auto target = m_dir.path() / "target" / std::to_string(m_count++);
        fs::create_directories(target);
        return target;
    }
    // Every path under the temporary folder outside the targets and the
    // archives: what an escaping entry would have written.
    std::vector<std::string> strays() const {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(m_dir.path())) {
            const auto rel = fs::relative(e.path(), m_dir.path()).generic_string();
            if (rel.starts_with("target") || rel.starts_with("made") || rel.starts_with("source")) continue;
            out.push_back(rel);
        }
        return out;
    }

    e2e::TempDir m_dir;
    int m_count = 0;
};

TEST_F(ZipExtract, ExtractsAFolderMadeByZipWithModesAndInsideLinks) {
    const auto source = m_dir.path() / "source";
    fs::create_directories(source / "_up_" / "streamdeck");
    std::ofstream(source / "tarnwick") << "#!/bin/sh\n";
    // A new file gets its mode from the umask and would not be executable, so the mode is set
    // explicitly before zipping.
    fs::permissions(source / "tarnwick", fs::perms(0755));
    std::ofstream(source / "_up_" / "streamdeck" / "manifest.json") << "{}";
    // The link text is relative to the link's own folder: from _up_ it leads to
    // _up_/streamdeck/manifest.json, which stays inside the target.
    fs::create_symlink("streamdeck/manifest.json", source / "_up_" / "link.json");
    const auto archive = m_dir.path() / "made-folder.zip";
    // The -y option stores the link as a link. Without it zip would store the contents of the
    // linked file, and the is_symlink check below would fail.
    ASSERT_TRUE(
        e2e::run_capture({"sh", "-c", "cd '" + source.string() + "' && zip -qry '" + archive.string() + "' ."}, {}));

    const auto target = fresh_target();
    auto ok = extract_zip(bytes(archive), target);
    ASSERT_TRUE(ok) << ok.error().chain();
    EXPECT_EQ(testing::read_file(target / "tarnwick"), "#!/bin/sh\n");
    struct stat info {};
    ASSERT_EQ(::stat((target / "tarnwick").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    EXPECT_TRUE(fs::is_symlink(target / "_up_" / "link.json"));
    EXPECT_EQ(testing::read_file(target / "_up_" / "link.json"), "{}");
}

// In the last case "here" points to its own folder, so here/here/l really lands at the top of the
// target. Judged by its name alone, ../../escaped.txt from there would still be inside; followed
// on disk it climbs two levels above the link's folder.
TEST_F(ZipExtract, RefusesEscapesAndWritesNothingOutside) {
    struct Case {
        const char* name;
        const char* spec;
    } cases[] = {
        {"dot-dot", R"([{"name":"ok.txt","data":"fine"},{"name":"../escaped.txt","data":"x"}])"},
        {"deep dot-dot", R"([{"name":"a/b/../../../escaped.txt","data":"x"}])"},
        {"absolute", R"([{"name":"/tmp/escaped.txt","data":"x"}])"},
        {"drive letter", R"([{"name":"C:/escaped.txt","data":"x"}])"},
        {"backslash dot-dot", R"([{"name":"..\\escaped.txt","data":"x"}])"},
        {"absolute link", R"([{"name":"up","data":"/tmp","link":true},{"name":"up/escaped.txt","data":"x"}])"},
        {"climbing link", R"([{"name":"up","data":"..","link":true},{"name":"up/escaped.txt","data":"x"}])"},
        {"link through a link", R"([{"name":"here","data":".","link":true},
                                    {"name":"here/here/l","data":"../../escaped.txt","link":true}])"},
    };
    for (const auto& c : cases) {
        auto outcome = extract_zip(archive_from(c.spec), fresh_target());
        EXPECT_FALSE(outcome) << c.name;
        EXPECT_EQ(strays(), std::vector<std::string>{}) << c.name;
    }
}

TEST_F(ZipExtract, ChecksEntrySizesAgainstWhatWasDecompressed) {
    // "hello world" has 11 bytes, so the declared sizes lie on both sides of the truth: 5 is too
    // small and 500 too large. The last spec repeats the large one with deflate turned off.
    for (const char* spec : {R"([{"name":"a.txt","data":"hello world","declared_size":5}])",
                             R"([{"name":"a.txt","data":"hello world","declared_size":500}])",
                             R"([{"name":"a.txt","data":"hello world","deflate":false,"declared_size":500}])"}) {
        auto outcome = extract_zip(archive_from(spec), fresh_target());
        EXPECT_FALSE(outcome) << spec;
    }
    // The same entry with no declared_size must extract, which shows that the refusals above come
    // from the size alone.
    EXPECT_TRUE(extract_zip(archive_from(R"([{"name":"a.txt","data":"hello world"}])"), fresh_target()));
}

// A signed archive may still claim to unpack to more than a disk holds:
// refused from its entry list, before anything is written.
TEST_F(ZipExtract, RefusesAnArchiveThatUnpacksToMoreThanTheBound) {
    const auto target = fresh_target();
    // Each entry's 1500000000 bytes is below the bound of 2147483648; only their sum, 3000000000,
    // passes it. The check therefore has to add up the entries.
    auto outcome = extract_zip(archive_from(R"([{"name":"a.bin","data":"x","declared_size":1500000000},
                                                {"name":"b.bin","data":"y","declared_size":1500000000}])"),
                               target);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, "the update archive unpacks to more than 2048 MiB, which an update may not");
    EXPECT_TRUE(fs::is_empty(target));
}

TEST_F(ZipExtract, RefusesWhatIsNotAZipArchive) {
    // These bytes begin like a ZIP local file header but stop after six bytes, so recognizing the
    // signature is not enough to accept a file.
    const std::vector<std::uint8_t> junk = {'P', 'K', 3, 4, 0, 0};
    auto outcome = extract_zip(junk, fresh_target());
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, "the update archive is not a valid ZIP archive");
}

}  // namespace
}  // namespace tarnwick::desktop::updater
