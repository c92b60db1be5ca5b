#include "stream_deck/installer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "core/json.hpp"
#include "host/context.hpp"
#include "platform/executable_dir.hpp"
#include "platform/file_system.hpp"
#include "stream_deck/actions.hpp"
#include "stream_deck/service.hpp"
#include "support/capture_log.hpp"
#include "support/installer_fixture.hpp"
#include "support/umask.hpp"

namespace tarnwick::testing {

// Has external linkage, unlike the helpers below, so other translation units can call it. Both
// file kinds make the same call, because a symlink can be created whether or not its target
// exists; the target alone decides if it dangles. A failed creation throws, while false means that
// this kind of link cannot be made here.
bool make_link(const fs::path& target, const fs::path& link, Node kind) {
    switch (kind) {
        case Node::file_link:
        case Node::dangling_link: fs::create_symlink(target, link); return true;
        case Node::dir_link: fs::create_directory_symlink(target, link); return true;
        default: return false;  // junctions are Windows-only
    }
}

namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    // A null value unsets the variable for the guard's lifetime. The old value is copied into a
    // string before the change, since the pointer from getenv may no longer be valid once setenv
    // has run.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // A variable that was unset before is removed again, not left empty. Guards on one name nest:
    // when an inner guard unsets a HOME of /home/someone, the end of its scope brings
    // /home/someone back.
    ~ScopedEnv() {
        if (m_old) {
            ::setenv(m_name, m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }

private:
    // Held as a pointer, so the name must outlive the guard; the string literals used here do.
    const char* m_name;
    std::optional<std::string> m_old;
};

// An application whose only used service is its resource directory.
class ResourceOnlyRuntime final : public host::AppRuntime {
public:
    explicit ResourceOnlyRuntime(fs::path dir) : m_dir(std::move(dir)) {}
    std::shared_ptr<host::Window> get_window(std::string_view) const override { return nullptr; }
    std::vector<std::shared_ptr<host::Window>> windows() const override { return {}; }
    Status emit_all(std::string_view, json::value) override { return {}; }
    void listen(std::string, std::function<void(const json::value&)>) override {}
    void deliver_page_event(std::string, json::value, const std::string&) override {}
    Result<fs::path> resource_dir() const override { return m_dir; }
    const host::Context& context() const override { return m_context; }
    void exit(int) override {}

private:
    fs::path m_dir;
    host::Context m_context;
};

TEST(StreamDeckInstaller, LogsUnderTheStreamDeckTarget) {
    const TempDir temp;
    const Layout layout{.root = temp.path()};
    fs::create_directories(layout.plugins);
    // The target folder already holds a file, which leads to the "already exists" line expected
    // below.
    make_tree(layout.root, layout.target, {{"stale.txt", Node::file, "old"}});
    make_tree(layout.root, layout.source, plugin_tree);
    const host::AppHandle app(std::make_shared<ResourceOnlyRuntime>(layout.resources));
    const TestFileSystem file_system(layout.roaming);

    // Capture starts once the folders are built. The whole list of lines is compared, so an extra
    // line fails the test too.
    const LogCapture log;
    const auto status = stream_deck::StreamDeck{}.initialize_plugin(app, file_system);

    ASSERT_TRUE(status.has_value()) << status.error().chain();
    const std::string target = "info tarnwick::stream_deck::streamdeck ";
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               target + "Initializing StreamDeck plugin",
                               target + "StreamDeck plugin already exists at " + layout.target_text,
                               target + "StreamDeck plugin initialized successfully",
                           }));
    EXPECT_EQ(list_tree(layout.target), plugin_listing);
}

TEST(LinuxPlatform, RoamingFolderFollowsTheXdgRules) {
    // This HOME stays in place across the blocks, while each XDG guard is undone at the end of its
    // own block.
    const ScopedEnv home("HOME", "/home/someone");
    {
        const ScopedEnv xdg("XDG_CONFIG_HOME", "/srv/config");
        EXPECT_EQ(platform::native_file_system()->roaming_dir(), fs::path("/srv/config"));
    }
    {
        // A relative value is not a valid base directory and is ignored.
        const ScopedEnv xdg("XDG_CONFIG_HOME", "relative/config");
        EXPECT_EQ(platform::native_file_system()->roaming_dir(), fs::path("/home/someone/.config"));
    }
    {
        const ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ(platform::native_file_system()->roaming_dir(), fs::path("/home/someone/.config"));
        // Made while XDG_CONFIG_HOME is still unset, so neither source of a folder is left and the
        // call must report a failure.
        const ScopedEnv no_home("HOME", nullptr);
        EXPECT_FALSE(platform::native_file_system()->roaming_dir().has_value());
    }
}

TEST(LinuxPlatform, RemoveTreeRefusesFilesAndDeletesLinksThemselves) {
    const TempDir temp;
    auto native = platform::native_file_system();
    write_file(temp.path() / "file", "keep");
    const auto on_file = native->remove_tree(temp.path() / "file");
    ASSERT_FALSE(on_file.has_value());
    EXPECT_EQ(on_file.error(), std::error_code(ENOTDIR, std::system_category()));
    EXPECT_TRUE(fs::exists(temp.path() / "file"));

    make_tree(temp.path(), temp.path() / "real", {{"inside.txt", Node::file, "x"}});
    fs::create_directory_symlink(temp.path() / "real", temp.path() / "link");
    ASSERT_TRUE(native->remove_tree(temp.path() / "link").has_value());
    // symlink_status looks at the link itself. Following it instead would test the real folder,
    // which has to survive.
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp.path() / "link")));
    EXPECT_TRUE(fs::exists(temp.path() / "real" / "inside.txt"));

    EXPECT_TRUE(native->remove_tree(temp.path() / "missing").error() == std::errc::no_such_file_or_directory);
}

TEST(LinuxPlatform, CopyFileKeepsPermissionsAndTime) {
    const TempDir temp;
    write_file(temp.path() / "tool", "#!/bin/sh\n");
    // Mode 0740 differs from what a plain new file gets, as the execute bit is normally absent
    // there, so a copy of the bytes alone would show.
    fs::permissions(temp.path() / "tool", fs::perms::owner_all | fs::perms::group_read);
    // Two days back, so that a copy stamped with the time of copying cannot match by chance.
    const auto when = fs::last_write_time(temp.path() / "tool") - std::chrono::hours(48);
    fs::last_write_time(temp.path() / "tool", when);
    ASSERT_TRUE(platform::native_file_system()->copy_file(temp.path() / "tool", temp.path() / "copy").has_value());
    EXPECT_EQ(fs::status(temp.path() / "copy").permissions(), fs::perms::owner_all | fs::perms::group_read);
    EXPECT_EQ(fs::last_write_time(temp.path() / "copy"), when);
}

TEST(LinuxPlatform, PluginFoldersAreWritableByTheUserAloneWhateverTheUmask) {
    const TempDir temp;
    const ScopedUmask open_umask(0);
    ASSERT_TRUE(platform::native_file_system()->create_dirs(temp.path() / "Plugins" / "x.sdPlugin" / "bin"));
    for (const auto& folder : {temp.path() / "Plugins", temp.path() / "Plugins" / "x.sdPlugin" / "bin"})
        EXPECT_EQ(mode_of(folder.c_str()), 0755u) << folder;
}

TEST(LinuxPlatform, ExecutableDirHoldsTheRunningProgram) {
    const auto dir = platform::executable_dir();
    ASSERT_TRUE(dir.has_value());
    // Depends on the test program being called unit_tests; renaming it means changing this line.
    EXPECT_TRUE(fs::is_regular_file(*dir / "unit_tests")) << *dir;
}

// The shipped plug-in folder: a manifest naming the seven actions in the
// Stream Deck store's form (hyphens), each the relay's identifier of an
// action (underscores) as the plug-in posts it, and the images it names.
TEST(ShippedPlugin, ManifestNamesTheSevenActions) {
    const fs::path folder = fs::path(TARNWICK_SOURCE_DIR) / "streamdeck";
    const auto manifest = json::parse(read_file(folder / "manifest.json")).as_object();
    std::vector<std::string> uuids;
    for (const auto& action : manifest.at("Actions").as_array()) {
        const auto& object = action.as_object();
        uuids.emplace_back(object.at("UUID").as_string());
        const std::string icon(object.at("Icon").as_string());
        EXPECT_TRUE(fs::exists(folder / (icon + ".png"))) << icon;
        for (const auto& state : object.at("States").as_array()) {
            const std::string image(state.as_object().at("Image").as_string());
            EXPECT_TRUE(fs::exists(folder / (image + ".png"))) << image;
        }
    }
    const std::string prefix = "com.quenfall.tarnwick.";
    EXPECT_EQ(uuids, (std::vector<std::string>{prefix + "mute-alerts", prefix + "unmute-alerts",
                                               prefix + "toggle-alerts", prefix + "skip-alert", prefix + "pause-alerts",
                                               prefix + "resume-alerts", prefix + "increment-counter"}));
    for (std::string uuid : uuids) {
        std::ranges::replace(uuid, '-', '_');
        EXPECT_TRUE(stream_deck::action_from_identifier(uuid)) << uuid;
    }
}

}  // namespace
}  // namespace tarnwick::testing
