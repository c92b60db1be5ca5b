// The plug-in installer over the real file system of the running OS: one table
// of situations, and the failures injected through the file-system interface.
// Compiled into the Linux unit tests and into the Windows tests (under wine).

#include "support/installer_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::testing {
namespace {

// One row of the installer table: the disk before the run, then the expected error, log and disk
// after it. Rows use designated initializers, so a new field must be placed where the existing
// rows still name their fields in declared order.
struct InstallCase {
    std::string name;
    // False leaves Roaming empty, which the installer must take as the software being absent: it
    // succeeds, logs one line and creates nothing.
    bool plugins_folder = true;
    // When false, source is not used and the folder is not made. That differs from an empty
    // source: missing_source expects an error, empty_source a success.
    bool source_folder = true;
    std::vector<TreeItem> source{};
    // The plug-in folder before the start; a single item named "" of kind
    // file puts a file in its place.
    std::optional<std::vector<TreeItem>> old_target{};
    std::vector<TreeItem> outside{};  // root/outside, which must stay as it is
    std::string error{};              // empty: success
    // Compared whole and in order. A line may contain {target}, which the test fills in with the
    // path of its own temporary folder.
    std::vector<std::string> lines{};
    // The plug-in folder afterwards: its tree, "file" for a file in its place,
    // nothing when the folder must not exist; unchecked when check_target is
    // false.
    std::optional<std::vector<std::string>> target{};
    // When false, target is not looked at, not even to see whether it exists.
    bool check_target = true;
};

// The log lines tell how far a run got: exists_line without done_line means the old copy was found
// but the install did not finish. In missing_source the target is expected as an empty folder, so
// it is created before the lack of a source ends the run.
std::vector<InstallCase> install_cases() {
    // Targets of links are given from the case's root, so links to items of the source carry this
    // prefix: src + "real.txt" is app/_up_/streamdeck/real.txt.
    const std::string src = "app/_up_/streamdeck/";
    return {
        {.name = "no_plugins_folder",
         .plugins_folder = false,
         .source = plugin_tree,
         .lines = {"StreamDeck not found"},
         .target = std::nullopt},
        {.name = "fresh_install", .source = plugin_tree, .lines = {init_line, done_line}, .target = plugin_listing},
        {.name = "old_copy_replaced_whole",
         .source = plugin_tree,
         .old_target = std::vector<TreeItem>{{"manifest.json", Node::file, "old"},
                                             {"extra.txt", Node::file, "x"},
                                             {"images/old.png", Node::file, "old"}},
         .lines = {init_line, exists_line, done_line},
         .target = plugin_listing},
        {.name = "missing_source",
         .source_folder = false,
         .error = "Failed to copy plugin files",
         .lines = {init_line},
         .target = std::vector<std::string>{}},
        {.name = "file_in_place_of_target",
         .source = plugin_tree,
         .old_target = std::vector<TreeItem>{{"", Node::file, "a file"}},
         .error = "Failed to remove existing plugin directory",
         .lines = {init_line, exists_line},
         .target = std::vector<std::string>{"file"}},
        {.name = "nested_and_empty_folders",
         .source = {{"a/b/c/d/e/deep.txt", Node::file, "deep"},
                    {"empty", Node::dir, ""},
                    {"a/b/empty-too", Node::dir, ""},
                    {"a/zero.bin", Node::file, ""}},
         .lines = {init_line, done_line},
         .target = std::vector<std::string>{"a/", "a/b/", "a/b/c/", "a/b/c/d/", "a/b/c/d/e/", "a/b/c/d/e/deep.txt=deep",
                                            "a/b/empty-too/", "a/zero.bin=", "empty/"}},
        {.name = "empty_source", .lines = {init_line, done_line}, .target = std::vector<std::string>{}},
        // A link to a file is copied as a file with the linked contents.
        {.name = "file_link_in_source",
         .source = {{"real.txt", Node::file, "real"}, {"alias.txt", Node::file_link, src + "real.txt"}},
         .lines = {init_line, done_line},
         .target = std::vector<std::string>{"alias.txt=real", "real.txt=real"}},
        // Links to folders are handed to the file copy, never walked into,
        // which refuses them: a link could lead anywhere, or loop.
        {.name = "dir_link_in_source",
         .source = {{"sub/inner.txt", Node::file, "in"}, {"alias", Node::dir_link, src + "sub"}},
         .error = "Failed to copy plugin files",
         .lines = {init_line},
         .check_target = false},
        {.name = "junction_in_source",
         .source = {{"sub/inner.txt", Node::file, "in"}, {"alias", Node::junction, src + "sub"}},
         .error = "Failed to copy plugin files",
         .lines = {init_line},
         .check_target = false},
        {.name = "dangling_link_in_source",
         .source = {{"gone", Node::dangling_link, "no-such-file"}},
         .error = "Failed to copy plugin files",
         .lines = {init_line},
         .check_target = false},
        // Removing the old copy deletes its links and leaves what they point
        // to alone.
        {.name = "links_in_old_copy_not_followed",
         .source = plugin_tree,
         .old_target = std::vector<TreeItem>{{"to-dir", Node::dir_link, "outside"},
                                             {"deeper/to-file", Node::file_link, "outside/keep.txt"}},
         .outside = {{"keep.txt", Node::file, "keep"}, {"inner/more.txt", Node::file, "more"}},
         .lines = {init_line, exists_line, done_line},
         .target = plugin_listing},
        {.name = "junction_in_old_copy_not_followed",
         .source = plugin_tree,
         .old_target = std::vector<TreeItem>{{"junction", Node::junction, "outside"}},
         .outside = {{"keep.txt", Node::file, "keep"}, {"inner/more.txt", Node::file, "more"}},
         .lines = {init_line, exists_line, done_line},
         .target = plugin_listing},
    };
}

class InstallTable : public ::testing::TestWithParam<InstallCase> {};

// Builds the disk a row describes, runs the installer once and checks the result in the order
// status, log, target, outside.
TEST_P(InstallTable, BehavesAsListed) {
    const InstallCase& c = GetParam();
    const TempDir temp;
    const Layout layout{.root = temp.path()};
    // Separate from the Plugins folder below, so that a row without it still has a roaming folder
    // to look in.
    fs::create_directories(layout.roaming);
    if (c.plugins_folder) fs::create_directories(layout.plugins);
    // The source_folder test comes first, so make_tree, which would create the folder, is not
    // called when the row wants it missing.
    if (c.source_folder && !make_tree(layout.root, layout.source, c.source)) {
        GTEST_SKIP() << "this system cannot make the links of this case";
    }
    // Comes before the old copy because links in that copy point into this folder.
    if (!c.outside.empty()) make_tree(layout.root, layout.root / "outside", c.outside);
    if (c.old_target) {
        // An item with an empty path stands for the target itself. A row with more than one item
        // goes to make_tree, so this form works only as a single item.
        if (c.old_target->size() == 1 && c.old_target->front().path.empty()) {
            write_file(layout.target, c.old_target->front().text);
        } else if (!make_tree(layout.root, layout.target, *c.old_target)) {
            GTEST_SKIP() << "this system cannot make the links of this case";
        }
    }
    // Recorded after the setup and before the run. Taken any later, it could already include
    // damage done by the installer and the check at the end would prove nothing.
    const auto outside_before = c.outside.empty() ? std::vector<std::string>{} : list_tree(layout.root / "outside");

    // No fault is given here, so operations really reach the disk; only the roaming folder is
    // moved into the test's own tree.
    const TestFileSystem file_system(layout.roaming);
    const Outcome out = run_installer(file_system, layout);

    if (c.error.empty()) {
        // The text after << is evaluated only on failure, when there is an error to print.
        EXPECT_TRUE(out.status.has_value()) << out.status.error().chain();
    } else {
        // Ends the test on an unexpected success, since error() must not be read from a status
        // that holds none.
        ASSERT_FALSE(out.status.has_value());
        EXPECT_EQ(out.status.error().display(), c.error);
        // The OS error comes along as the cause.
        EXPECT_TRUE(out.status.error().code) << out.status.error().chain();
        // The short message from display() says which step failed; the cause must be kept next to
        // it.
        EXPECT_FALSE(out.status.error().cause.empty());
    }
    std::vector<std::string> expected_lines = c.lines;
    for (auto& line : expected_lines) {
        // Replaces the 8 characters of "{target}". In the exists_line rows the expected line then
        // ends in the full target path, with the separators the log must show.
        if (const auto at = line.find("{target}"); at != std::string::npos) line.replace(at, 8, layout.target_text);
    }
    EXPECT_EQ(out.lines, expected_lines);

    if (!c.plugins_folder) {
        // Nothing is created when the software is absent.
        EXPECT_FALSE(fs::exists(layout.roaming / "Elgato"));
    }
    if (c.check_target) {
        // nullopt and an empty list differ: the first wants no target at all, the second wants an
        // empty folder.
        if (!c.target) {
            // Looks at the entry itself without following it, so a leftover link, even a broken
            // one, fails the check.
            EXPECT_FALSE(fs::exists(fs::symlink_status(layout.target)));
        } else if (*c.target == std::vector<std::string>{"file"}) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(layout.target)));
        } else {
            // Stops before list_tree, which needs a folder it can open.
            ASSERT_TRUE(fs::is_directory(fs::symlink_status(layout.target)));
            EXPECT_EQ(list_tree(layout.target), *c.target);
        }
    }
    if (!c.outside.empty()) {
        // Deleting the old copy must remove a link such as to-dir and not the files behind it; a
        // lost keep.txt or inner/more.txt shows up here.
        EXPECT_EQ(list_tree(layout.root / "outside"), outside_before);
    }
}

INSTANTIATE_TEST_SUITE_P(Installer, InstallTable, ::testing::ValuesIn(install_cases()),
                         [](const ::testing::TestParamInfo<InstallCase>& info) { return info.param.name; });

// Failures that the disk does not produce on demand, injected through the
// file-system interface: the message, the cause and the log lines.
struct FaultCase {
    std::string name;
    TestFileSystem::Fault fault;
    // The number of the call that fails, starting at 1, among the calls of the kind chosen by
    // fault.
    int fail_at = 1;
    // False makes the resource directory callback fail. This does not go through the file system,
    // so that row uses Fault::none.
    bool resources_found = true;
    std::string error{};
    std::vector<std::string> lines{};
    // Tells whether the reported error must carry the injected code, or neither code nor cause.
    bool cause = true;
};

class InstallFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(InstallFaults, ReportAsListed) {
    const FaultCase& c = GetParam();
    const TempDir temp;
    const Layout layout{.root = temp.path()};
    // Needed to get past the check for the software; otherwise the run would end early as a
    // success.
    fs::create_directories(layout.plugins);
    make_tree(layout.root, layout.source, plugin_tree);

    // Made anew for each row, so counting starts at zero.
    const TestFileSystem file_system(layout.roaming, c.fault, c.fail_at);
    const Outcome out = run_installer(file_system, layout, c.resources_found);

    ASSERT_FALSE(out.status.has_value());
    EXPECT_EQ(out.status.error().display(), c.error);
    if (c.cause) {
        // Compares the code itself and not its text, so the installer must pass on the one it
        // received.
        EXPECT_EQ(out.status.error().code, TestFileSystem::injected());
    } else {
        EXPECT_FALSE(out.status.error().code);
        EXPECT_TRUE(out.status.error().cause.empty());
    }
    EXPECT_EQ(out.lines, c.lines);
}

// The log shows when each fault strikes: with no roaming folder nothing is logged yet, while the
// others fail after init_line. For the three copy faults fail_at is above 1, so some calls succeed
// first: third_copy_fails lets two files through and stops at the last one of plugin_tree.
INSTANTIATE_TEST_SUITE_P(Installer, InstallFaults,
                         ::testing::Values(FaultCase{.name = "no_roaming_folder",
                                                     .fault = TestFileSystem::Fault::roaming,
                                                     .error = "Failed to get plugin path",
                                                     .lines = {},
                                                     .cause = false},
                                           FaultCase{.name = "no_resource_directory",
                                                     .fault = TestFileSystem::Fault::none,
                                                     .resources_found = false,
                                                     .error = "Failed to resolve resource path",
                                                     .lines = {init_line},
                                                     .cause = false},
                                           FaultCase{.name = "listing_fails",
                                                     .fault = TestFileSystem::Fault::list,
                                                     .fail_at = 2,
                                                     .error = "Failed to copy plugin files",
                                                     .lines = {init_line}},
                                           FaultCase{.name = "entry_read_fails",
                                                     .fault = TestFileSystem::Fault::entry,
                                                     .fail_at = 3,
                                                     .error = "Failed to copy plugin files",
                                                     .lines = {init_line}},
                                           FaultCase{.name = "third_copy_fails",
                                                     .fault = TestFileSystem::Fault::copy,
                                                     .fail_at = 3,
                                                     .error = "Failed to copy plugin files",
                                                     .lines = {init_line}}),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// After a failed copy, the next start rebuilds the plug-in folder whole.
TEST(Installer, NextStartRepairsAPartialCopy) {
    const TempDir temp;
    const Layout layout{.root = temp.path()};
    fs::create_directories(layout.plugins);
    make_tree(layout.root, layout.source, plugin_tree);

    // The first file is copied and the second is refused, which leaves an incomplete target.
    const TestFileSystem failing(layout.roaming, TestFileSystem::Fault::copy, 2);
    ASSERT_FALSE(run_installer(failing, layout).status.has_value());
    // Confirms that the partial folder is really there; without it the second run would be a plain
    // fresh install and show nothing about repair.
    ASSERT_TRUE(fs::is_directory(layout.target));

    const TestFileSystem healthy(layout.roaming);
    ASSERT_TRUE(run_installer(healthy, layout).status.has_value());
    // A complete listing shows that the files missing after the first run are now there, with
    // nothing extra.
    EXPECT_EQ(list_tree(layout.target), plugin_listing);
}

TEST(Installer, ResourcePathsMapBelowTheResourceDirectory) {
    const fs::path base = fs::path("base");
    struct Row {
        std::string declared;
        fs::path expected;
    };
    // Each row is a declared path and its place below base. "/etc/passwd" turns into
    // base/_root_/etc/passwd instead of replacing base, as joining with operator/ would do.
    // "D:rel" has a drive but no root, so it gets no "_root_".
    const std::vector<Row> rows = {
        {"../streamdeck", base / "_up_" / "streamdeck"},
        {"./icons/../x", base / "icons" / "_up_" / "x"},
        {"/etc/passwd", base / "_root_" / "etc" / "passwd"},
        {"C:\\data\\y", base / "_root_" / "data" / "y"},
        {"D:rel", base / "rel"},
        {"a//b/", base / "a" / "b"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(stream_deck::resolve_resource(base, row.declared), row.expected) << row.declared;
    }
}

TEST(Installer, PluginsFolderTakesOneSeparator) {
    const fs::path roaming = fs::path("roam");
    // On Linux this is "roam/Elgato/StreamDeck/Plugins"; on Windows only the first separator is a
    // backslash.
    const std::string expected = std::string("roam") + native_separator + "Elgato/StreamDeck/Plugins";
    EXPECT_EQ(utf8(stream_deck::plugins_dir(roaming)), expected);
    fs::path trailing = roaming;
    // A roaming folder that already ends in a separator must give the same text, not a doubled
    // separator.
    trailing += native_separator;
    EXPECT_EQ(utf8(stream_deck::plugins_dir(trailing)), expected);
}

// Platform services not covered by the installer table.
TEST(Platform, ListingTypesEntriesAndSkipsDots) {
    const TempDir temp;
    make_tree(temp.path(), temp.path() / "d", {{"f.txt", Node::file, "x"}, {"sub", Node::dir, ""}});
    auto native = platform::native_file_system();
    auto listing = native->list_dir(temp.path() / "d");
    ASSERT_TRUE(listing.has_value());
    std::vector<std::string> seen;
    for (;;) {
        auto entry = (*listing)->next();
        // Fails on a read error, which would otherwise be dereferenced on the next line; the empty
        // optional that marks the end is a success here.
        ASSERT_TRUE(entry.has_value());
        if (!*entry) break;
        EXPECT_EQ((*entry)->path, temp.path() / "d" / (*entry)->name);
        EXPECT_FALSE((*entry)->link);
        seen.push_back(utf8((*entry)->name) + ((*entry)->directory ? "/" : ""));
    }
    // The order of a listing is up to the system, so names are sorted before the comparison.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"f.txt", "sub/"}));
    EXPECT_FALSE(native->list_dir(temp.path() / "missing").has_value());
}

TEST(Platform, CopyFileReplacesTheDestinationAndRefusesFolders) {
    const TempDir temp;
    write_file(temp.path() / "from", "new contents");
    // Longer than the source text, so bytes left over from the old file would show in the
    // comparison.
    write_file(temp.path() / "to", "an older and longer text");
    auto native = platform::native_file_system();
    ASSERT_TRUE(native->copy_file(temp.path() / "from", temp.path() / "to").has_value());
    EXPECT_EQ(read_file(temp.path() / "to"), "new contents");
    fs::create_directories(temp.path() / "folder");
    EXPECT_FALSE(native->copy_file(temp.path() / "folder", temp.path() / "copy").has_value());
    // A missing source must be reported as an error too, as dangling_link_in_source expects of the
    // copy.
    EXPECT_FALSE(native->copy_file(temp.path() / "missing", temp.path() / "copy").has_value());
}

TEST(Platform, CreateDirsMakesParentsAndAcceptsExisting) {
    const TempDir temp;
    auto native = platform::native_file_system();
    const fs::path deep = temp.path() / "a" / "b" / "c";
    // None of a, b and c exists yet, so one call has to create all three.
    ASSERT_TRUE(native->create_dirs(deep).has_value());
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_TRUE(native->create_dirs(deep).has_value());
    write_file(temp.path() / "file", "");
    // A file in the way must not be reported as an existing folder.
    EXPECT_FALSE(native->create_dirs(temp.path() / "file").has_value());
}

TEST(Platform, RoamingFolderIsAbsolute) {
    auto roaming = platform::native_file_system()->roaming_dir();
    ASSERT_TRUE(roaming.has_value()) << roaming.error().message();
    // Checks the form of the path only, not whether the folder exists.
    EXPECT_TRUE(roaming->is_absolute()) << utf8(*roaming);
}

}  // namespace
}  // namespace tarnwick::testing
