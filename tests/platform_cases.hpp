/*
 * Runs the plug-in installer against throwaway folder trees and checks the returned status, the
 * log lines and what is left on disk. A case creates a TempDir, derives its folders through
 * Layout, fills them with make_tree and calls run_installer with a TestFileSystem, which forwards
 * to the native file system apart from a redirected roaming folder and one chosen failure. The
 * trees and the listing of the outside folder must be ready before the installer runs, because the
 * later checks compare against them. The remaining tests call the path helpers and the native file
 * system directly.
 */
#pragma once

// The plug-in installer over the real file system of the running OS: one table
// of situations, and the failures injected through the file-system interface.
// Both the Linux unit tests and the Windows tests (under wine) include this
// header from exactly one file each, and supply make_link for their system.
// Needs only the standard library and GoogleTest.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file_system.hpp"
#include "stream_deck/installer.hpp"

namespace tarnwick::testing {

namespace fs = std::filesystem;

// make_tree builds file and dir itself and hands the other kinds to make_link, so a kind added
// here reaches make_link unless make_tree gets a branch for it.
enum class Node { file, dir, file_link, dir_link, junction, dangling_link };

// One item of a tree: a path relative to the tree with '/' separators; for a
// file its contents, for a link its target relative to the case's root.
struct TreeItem {
    std::string path;
    Node kind = Node::file;
    // Not read for Node::dir.
    std::string text;
};

// Creates a link of this kind (file_link, dir_link, junction, dangling_link)
// at link pointing to target. False when this system cannot make one (wine
// accepts CreateSymbolicLinkW and makes nothing); the case is then skipped.
bool make_link(const fs::path& target, const fs::path& link, Node kind);

#ifdef _WIN32
// Part of the expected log text and paths, which are compared as strings, so a wrong separator
// shows up as a failure.
inline constexpr char native_separator = '\\';
#else
inline constexpr char native_separator = '/';
#endif

// u8string gives UTF-8 whatever the native path encoding is; its elements are char8_t, so they are
// copied one by one into a plain std::string.
inline std::string utf8(const fs::path& path) {
    const auto text = path.u8string();
    return {text.begin(), text.end()};
}

// Does not create parent folders; make_tree does that first. Binary mode keeps Windows from
// turning line feeds into CR LF, so the bytes on disk equal text.
inline void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// An empty file gives "": inserting an empty buffer sets failbit on the string stream, but str()
// still works. A file that cannot be opened also reads as "".
inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Builds the tree below dir; false when a link could not be made.
inline bool make_tree(const fs::path& root, const fs::path& dir, const std::vector<TreeItem>& items) {
    // Done even when items is empty, which is how a case gets an existing but empty source folder.
    fs::create_directories(dir);
    for (const auto& item : items) {
        const fs::path path = dir / fs::path(item.path);
        // Lets an item such as "a/b/c/d/e/deep.txt" stand alone in a table without listing its
        // folders first.
        fs::create_directories(path.parent_path());
        switch (item.kind) {
            case Node::file: write_file(path, item.text); break;
            case Node::dir: fs::create_directories(path); break;
            default:
                // The target is joined to root and not to the folder holding the link. Items built
                // before a failed link stay on disk until the TempDir goes.
                if (!make_link(root / fs::path(item.text), path, item.kind)) return false;
        }
    }
    return true;
}

// What a tree holds, sorted: "name/" for a folder, "name=contents" for a
// file, "name->" for anything else (a link that survived). Links are not
// followed.
inline std::vector<std::string> list_tree(const fs::path& dir) {
    std::vector<std::string> out;
    // The default options do not descend into directory symlinks, so a link that leads back to a
    // parent cannot make this loop endless.
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        // The generic form uses '/' on Windows too, so one expected listing serves both systems.
        const auto relative = it->path().lexically_relative(dir).generic_u8string();
        const std::string name(relative.begin(), relative.end());
        // symlink_status describes the link itself; status would follow it and report the target's
        // type.
        const auto status = it->symlink_status();
        if (fs::is_symlink(status)) {
            out.push_back(name + "->");
        } else if (fs::is_directory(status)) {
            out.push_back(name + "/");
        } else {
            out.push_back(name + "=" + read_file(it->path()));
        }
    }
    // Directory iteration has no defined order. Sorting is by bytes, so expected listings must be
    // written that way: "images/" comes before "images/action.png=png-bytes".
    std::sort(out.begin(), out.end());
    return out;
}

// A unique empty folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir() {
        // The counter separates folders made within one process, even at the same clock reading;
        // the time stamp makes a clash between processes unlikely.
        static std::atomic<unsigned> counter{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        m_path = fs::temp_directory_path() /
                 ("tarnwick-installer-" + std::to_string(stamp) + "-" + std::to_string(counter++));
        fs::create_directories(m_path);
    }
    ~TempDir() {
        // The error_code overload reports a failed removal through ec, because an exception
        // leaving a destructor would end the test program. remove_all deletes symlinks without
        // following them.
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    // A copy would delete the same folder a second time, possibly while the other object still
    // uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// The native file system with the roaming folder moved into a test folder,
// and, for the fault cases, one operation made to fail.
class TestFileSystem final : public platform::FileSystem {
public:
    // list, entry and copy are counted and fail at the fail_at-th call; roaming fails at each call
    // and ignores fail_at.
    enum class Fault { none, roaming, list, entry, copy };

    // fail_at counts from 1, so the default makes the first call of the chosen kind fail.
    TestFileSystem(fs::path roaming, Fault fault = Fault::none, int fail_at = 1)
        : m_native(platform::native_file_system()), m_roaming(std::move(roaming)), m_fault(fault), m_fail_at(fail_at) {}

    // The fault tests compare the error's code with this value, so the installer has to pass it on
    // unchanged.
    static std::error_code injected() { return std::make_error_code(std::errc::io_error); }

    platform::OsResult<fs::path> roaming_dir() const override {
        if (m_fault == Fault::roaming) return std::unexpected(injected());
        return m_roaming;
    }
    platform::OsStatus metadata(const fs::path& path) const override { return m_native->metadata(path); }
    platform::OsStatus remove_tree(const fs::path& path) const override { return m_native->remove_tree(path); }
    platform::OsStatus create_dirs(const fs::path& path) const override { return m_native->create_dirs(path); }

    platform::OsResult<std::unique_ptr<platform::DirListing>> list_dir(const fs::path& path) const override {
        // The && keeps m_count still unless this fault is selected, so one counter can serve three
        // kinds of fault. The test is for equality: with fail_at 2, call 1 passes, call 2 fails
        // and call 3 passes again.
        if (m_fault == Fault::list && ++m_count == m_fail_at) return std::unexpected(injected());
        auto listing = m_native->list_dir(path);
        // A native failure is returned as it is; the wrapper is needed only for the entry fault.
        if (!listing || m_fault != Fault::entry) return listing;
        // Each listing gets a reference to the same m_count, so reads are counted across folders
        // and do not restart at each one.
        return std::make_unique<FailingListing>(std::move(*listing), m_count, m_fail_at);
    }

    platform::OsStatus copy_file(const fs::path& from, const fs::path& to) const override {
        // The failing call returns before the native copy, so it leaves no destination file of its
        // own.
        if (m_fault == Fault::copy && ++m_count == m_fail_at) return std::unexpected(injected());
        return m_native->copy_file(from, to);
    }

private:
    // Fails the n-th entry read over all listings.
    class FailingListing final : public platform::DirListing {
    public:
        // Takes over the inner listing but only refers to the counter, so the TestFileSystem must
        // outlive the listings it hands out.
        FailingListing(std::unique_ptr<platform::DirListing> inner, int& count, int fail_at)
            : m_inner(std::move(inner)), m_count(count), m_fail_at(fail_at) {}
        platform::OsResult<std::optional<platform::DirEntry>> next() override {
            // The read that reports the end of a folder counts as well: a folder with two entries
            // uses up three reads.
            if (++m_count == m_fail_at) return std::unexpected(injected());
            return m_inner->next();
        }

    private:
        std::unique_ptr<platform::DirListing> m_inner;
        int& m_count;
        int m_fail_at;
    };

    std::unique_ptr<platform::FileSystem> m_native;
    fs::path m_roaming;
    Fault m_fault;
    int m_fail_at;
    // mutable because the interface methods are const. It is not reset, so a second run with the
    // same object carries on counting; tests create a new object instead.
    mutable int m_count = 0;
};

// The folders of one case: root/Roaming is the roaming folder, root/app the
// resource directory, so the source is root/app/_up_/streamdeck.
struct Layout {
    // The only field a test sets. The others are computed from fields declared above them, so
    // their order must stay: for root /t, roaming is /t/Roaming and plugins is
    // /t/Roaming/Elgato/StreamDeck/Plugins.
    fs::path root;
    fs::path roaming = root / "Roaming";
    fs::path resources = root / "app";
    // "_up_" is what resolve_resource puts in place of "..", so the declared path "../streamdeck"
    // ends up here.
    fs::path source = resources / "_up_" / "streamdeck";
    fs::path plugins = roaming / "Elgato" / "StreamDeck" / "Plugins";
    fs::path target = plugins / "com.quenfall.tarnwick.sdPlugin";
    // The target as the log must show it: the system's separator before
    // "Elgato/StreamDeck/Plugins" (kept with its forward slashes) and before
    // the plug-in folder.
    std::string target_text = utf8(roaming) + native_separator + "Elgato/StreamDeck/Plugins" + native_separator +
                              "com.quenfall.tarnwick.sdPlugin";
};

// The returned status together with the log lines in the order they were written.
struct Outcome {
    Status status;
    std::vector<std::string> lines;
};

// The callbacks capture out, layout and resources_found by reference, which works because env is
// used only during the call to install_plugin below.
inline Outcome run_installer(const platform::FileSystem& file_system, const Layout& layout,
                             bool resources_found = true) {
    Outcome out;
    const stream_deck::InstallerEnv env{
        .resource_dir = [&]() -> Result<fs::path> {
            // Stands for a host that cannot name its resource directory. The fault table expects
            // no cause in the resulting error, so this text is not looked for there.
            if (!resources_found) return fail("no resource directory");
            return layout.resources;
        },
        .info = [&](std::string_view line) { out.lines.emplace_back(line); },
    };
    out.status = stream_deck::install_plugin(file_system, env);
    return out;
}

inline const std::string init_line = "Initializing StreamDeck plugin";
inline const std::string done_line = "StreamDeck plugin initialized successfully";
// {target} is a placeholder that the table test replaces, since the temporary folder has a
// different name in each run.
inline const std::string exists_line = "StreamDeck plugin already exists at {target}";

// Rows name their fields with designated initializers, which must follow the order of declaration.
// In target, nullopt means the folder must not exist, while an empty list means it must exist and
// be empty.
struct InstallCase {
    std::string name;
    bool plugins_folder = true;
    // False leaves the source folder out altogether and ignores source; true with an empty source
    // creates an empty folder.
    bool source_folder = true;
    std::vector<TreeItem> source{};
    // The plug-in folder before the start; a single item named "" of kind
    // file puts a file in its place.
    std::optional<std::vector<TreeItem>> old_target{};
    std::vector<TreeItem> outside{};  // root/outside, which must stay as it is
    std::string error{};              // empty: success
    std::vector<std::string> lines{};
    // The plug-in folder afterwards: its tree, "file" for a file in its place,
    // nothing when the folder must not exist; unchecked when check_target is
    // false.
    std::optional<std::vector<std::string>> target{};
    // Set to false for the refused links, where the table does not say how much of the copy is
    // left behind.
    bool check_target = true;
};

// Three files in three folders, counting the top one. The fault cases pick their fail_at numbers
// with this shape in mind, so check them when adding or removing items.
inline const std::vector<TreeItem> plugin_tree = {
    {"manifest.json", Node::file, R"({"Name":"Tarnwick"})"},
    {"images/action.png", Node::file, "png-bytes"},
    {"images/icons/small.png", Node::file, "small"},
};
// What list_tree gives for plugin_tree, folders included and in byte order; the two must be
// changed together.
inline const std::vector<std::string> plugin_listing = {
    "images/",
    "images/action.png=png-bytes",
    "images/icons/",
    "images/icons/small.png=small",
    R"(manifest.json={"Name":"Tarnwick"})",
};

// Each name becomes part of a GoogleTest name, so it must be unique in the table and use only
// letters, digits and underscores.
inline std::vector<InstallCase> install_cases() {
    // Link targets are joined to the case's root, so a link within the source needs the whole way
    // from there: src + "sub" is app/_up_/streamdeck/sub.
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

TEST_P(InstallTable, BehavesAsListed) {
    const InstallCase& c = GetParam();
    const TempDir temp;
    const Layout layout{.root = temp.path()};
    // Made in each case, so with plugins_folder false it is the folders below Roaming that are
    // absent.
    fs::create_directories(layout.roaming);
    if (c.plugins_folder) fs::create_directories(layout.plugins);
    if (c.source_folder && !make_tree(layout.root, layout.source, c.source)) {
        GTEST_SKIP() << "this system cannot make the links of this case";
    }
    // Built before the old copy, whose links point into it, so their targets already exist when
    // the links are made.
    if (!c.outside.empty()) make_tree(layout.root, layout.root / "outside", c.outside);
    if (c.old_target) {
        // make_tree would create the target as a folder, so the case that needs a file in that
        // place writes it directly. Its parent must exist, which plugins_folder provides.
        if (c.old_target->size() == 1 && c.old_target->front().path.empty()) {
            write_file(layout.target, c.old_target->front().text);
        } else if (!make_tree(layout.root, layout.target, *c.old_target)) {
            GTEST_SKIP() << "this system cannot make the links of this case";
        }
    }
    // Taken after the trees are built and just before the installer runs, so a later difference
    // comes from the installer.
    const auto outside_before = c.outside.empty() ? std::vector<std::string>{} : list_tree(layout.root / "outside");

    const TestFileSystem file_system(layout.roaming);
    const Outcome out = run_installer(file_system, layout);

    if (c.error.empty()) {
        // GoogleTest evaluates the streamed part only when the check fails, so error() is not
        // called on a success.
        EXPECT_TRUE(out.status.has_value()) << out.status.error().chain();
    } else {
        // ASSERT ends the test here on an unexpected success, because the next lines read error().
        ASSERT_FALSE(out.status.has_value());
        EXPECT_EQ(out.status.error().display(), c.error);
        // The OS error comes along as the cause.
        EXPECT_TRUE(out.status.error().code) << out.status.error().chain();
        EXPECT_FALSE(out.status.error().cause.empty());
    }
    std::vector<std::string> expected_lines = c.lines;
    for (auto& line : expected_lines) {
        // 8 is the length of "{target}". Only the first placeholder in a line is replaced.
        if (const auto at = line.find("{target}"); at != std::string::npos) line.replace(at, 8, layout.target_text);
    }
    EXPECT_EQ(out.lines, expected_lines);

    if (!c.plugins_folder) {
        // Nothing is created when the software is absent.
        EXPECT_FALSE(fs::exists(layout.roaming / "Elgato"));
    }
    if (c.check_target) {
        if (!c.target) {
            // symlink_status does not follow links, so a dangling link left in this place still
            // counts as existing.
            EXPECT_FALSE(fs::exists(fs::symlink_status(layout.target)));
        } else if (*c.target == std::vector<std::string>{"file"}) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(layout.target)));
        } else {
            // ASSERT because list_tree throws when the folder cannot be opened.
            ASSERT_TRUE(fs::is_directory(fs::symlink_status(layout.target)));
            EXPECT_EQ(list_tree(layout.target), *c.target);
        }
    }
    if (!c.outside.empty()) {
        // The listing includes file contents, so a file emptied or changed through a link is
        // noticed as well as a deleted one.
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
    // Which call of the chosen kind fails, counted from 1; has no effect for none and roaming.
    int fail_at = 1;
    bool resources_found = true;
    std::string error{};
    std::vector<std::string> lines{};
    // True: the error must carry the injected code. False: it must have neither a code nor a
    // cause.
    bool cause = true;
};

class InstallFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(InstallFaults, ReportAsListed) {
    const FaultCase& c = GetParam();
    const TempDir temp;
    const Layout layout{.root = temp.path()};
    // Without this folder the installer would log that the software is absent and succeed, and the
    // fault would not be reached.
    fs::create_directories(layout.plugins);
    make_tree(layout.root, layout.source, plugin_tree);

    const TestFileSystem file_system(layout.roaming, c.fault, c.fail_at);
    const Outcome out = run_installer(file_system, layout, c.resources_found);

    ASSERT_FALSE(out.status.has_value());
    EXPECT_EQ(out.status.error().display(), c.error);
    if (c.cause) {
        // Equality covers value and category, so wrapping the error in a message must not replace
        // its code.
        EXPECT_EQ(out.status.error().code, TestFileSystem::injected());
    } else {
        // This holds for the roaming fault too: the file system returns a code there, but the
        // reported error is expected to come without it.
        EXPECT_FALSE(out.status.error().code);
        EXPECT_TRUE(out.status.error().cause.empty());
    }
    EXPECT_EQ(out.lines, c.lines);
}

// With plugin_tree, entry read 3 comes after two successful reads, and copy 3 is the last of three
// files. These faults hit a copy already under way, so init_line is logged and done_line is not.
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

    // Copy 1 succeeds and copy 2 fails, so the target is left with part of the three files.
    const TestFileSystem failing(layout.roaming, TestFileSystem::Fault::copy, 2);
    ASSERT_FALSE(run_installer(failing, layout).status.has_value());
    // The failed run does not remove its partial folder; the next run has to cope with it.
    ASSERT_TRUE(fs::is_directory(layout.target));

    // A fresh object without a fault, as after a restart of the program.
    const TestFileSystem healthy(layout.roaming);
    ASSERT_TRUE(run_installer(healthy, layout).status.has_value());
    EXPECT_EQ(list_tree(layout.target), plugin_listing);
}

TEST(Installer, ResourcePathsMapBelowTheResourceDirectory) {
    const fs::path base = fs::path("base");
    struct Row {
        std::string declared;
        fs::path expected;
    };
    // ".." becomes "_up_" and a leading root becomes "_root_", so no declared path climbs out of
    // base. "./icons/../x" keeps icons, because ".." is renamed and not cancelled against it. A
    // drive letter is dropped, and backslashes separate folders on Linux too.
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
    // Compared as text: on Windows a path comparison treats both separators as equal and would
    // hide a wrong one.
    const std::string expected = std::string("roam") + native_separator + "Elgato/StreamDeck/Plugins";
    EXPECT_EQ(utf8(stream_deck::plugins_dir(roaming)), expected);
    fs::path trailing = roaming;
    // += appends the character as it stands, giving "roam/" or "roam\"; plugins_dir must not add a
    // second separator.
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
        // next() has three outcomes: an error, an empty optional at the end of the folder, or an
        // entry. The error must be ruled out before *entry is read.
        auto entry = (*listing)->next();
        ASSERT_TRUE(entry.has_value());
        if (!*entry) break;
        EXPECT_EQ((*entry)->path, temp.path() / "d" / (*entry)->name);
        EXPECT_FALSE((*entry)->link);
        seen.push_back(utf8((*entry)->name) + ((*entry)->directory ? "/" : ""));
    }
    std::sort(seen.begin(), seen.end());
    // The exact list also shows that "." and ".." were left out.
    EXPECT_EQ(seen, (std::vector<std::string>{"f.txt", "sub/"}));
    EXPECT_FALSE(native->list_dir(temp.path() / "missing").has_value());
}

TEST(Platform, CopyFileReplacesTheDestinationAndRefusesFolders) {
    const TempDir temp;
    write_file(temp.path() / "from", "new contents");
    // Longer than the new contents, 24 characters against 12, so a copy that did not truncate
    // would leave a visible tail.
    write_file(temp.path() / "to", "an older and longer text");
    auto native = platform::native_file_system();
    ASSERT_TRUE(native->copy_file(temp.path() / "from", temp.path() / "to").has_value());
    EXPECT_EQ(read_file(temp.path() / "to"), "new contents");
    fs::create_directories(temp.path() / "folder");
    // The link cases of the installer table rely on this refusal.
    EXPECT_FALSE(native->copy_file(temp.path() / "folder", temp.path() / "copy").has_value());
    EXPECT_FALSE(native->copy_file(temp.path() / "missing", temp.path() / "copy").has_value());
}

TEST(Platform, CreateDirsMakesParentsAndAcceptsExisting) {
    const TempDir temp;
    auto native = platform::native_file_system();
    const fs::path deep = temp.path() / "a" / "b" / "c";
    ASSERT_TRUE(native->create_dirs(deep).has_value());
    EXPECT_TRUE(fs::is_directory(deep));
    // The second call finds the folder there and must still succeed.
    EXPECT_TRUE(native->create_dirs(deep).has_value());
    write_file(temp.path() / "file", "");
    // An existing path is accepted only when it is a folder; a file in its place is an error.
    EXPECT_FALSE(native->create_dirs(temp.path() / "file").has_value());
}

TEST(Platform, RoamingFolderIsAbsolute) {
    // The temporary file system is gone after this statement, but the result is returned by value
    // and stays valid.
    auto roaming = platform::native_file_system()->roaming_dir();
    ASSERT_TRUE(roaming.has_value()) << roaming.error().message();
    EXPECT_TRUE(roaming->is_absolute()) << utf8(*roaming);
}

}  // namespace tarnwick::testing
