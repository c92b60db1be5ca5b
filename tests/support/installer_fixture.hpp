#pragma once

// What the plug-in installer's tests over the real file system of the running
// OS share: trees of files and links, a temporary folder, a file system with
// one operation made to fail, and the installer run over them. The tests
// shared by Linux and Windows are in shared/installer_cases.cpp; each test
// program supplies make_link for its system. Needs only the standard library
// and GoogleTest.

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
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace tarnwick::testing {

namespace fs = std::filesystem;

enum class Node { file, dir, file_link, dir_link, junction, dangling_link };

// One item of a tree: a path relative to the tree with '/' separators; for a
// file its contents, for a link its target relative to the case's root.
struct TreeItem {
    std::string path;
    Node kind = Node::file;
    std::string text;
};

// Creates a link of this kind (file_link, dir_link, junction, dangling_link)
// at link pointing to target. False when this system cannot make one (wine
// accepts CreateSymbolicLinkW and makes nothing); the case is then skipped.
bool make_link(const fs::path& target, const fs::path& link, Node kind);

#ifdef _WIN32
inline constexpr char native_separator = '\\';
#else
inline constexpr char native_separator = '/';
#endif

inline std::string utf8(const fs::path& path) {
    const auto text = path.u8string();
    return {text.begin(), text.end()};
}

// Builds the tree below dir; false when a link could not be made.
inline bool make_tree(const fs::path& root, const fs::path& dir, const std::vector<TreeItem>& items) {
    fs::create_directories(dir);
    for (const auto& item : items) {
        const fs::path path = dir / fs::path(item.path);
        fs::create_directories(path.parent_path());
        switch (item.kind) {
            case Node::file: write_file(path, item.text); break;
            case Node::dir: fs::create_directories(path); break;
            default:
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
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        const auto relative = it->path().lexically_relative(dir).generic_u8string();
        const std::string name(relative.begin(), relative.end());
        const auto status = it->symlink_status();
        if (fs::is_symlink(status)) {
            out.push_back(name + "->");
        } else if (fs::is_directory(status)) {
            out.push_back(name + "/");
        } else {
            out.push_back(name + "=" + read_file(it->path()));
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

using test::TempDir;

// The native file system with the roaming folder moved into a test folder,
// and, for the fault cases, one operation made to fail.
class TestFileSystem final : public platform::FileSystem {
public:
    enum class Fault { none, roaming, list, entry, copy };

    TestFileSystem(fs::path roaming, Fault fault = Fault::none, int fail_at = 1)
        : m_native(platform::native_file_system()), m_roaming(std::move(roaming)), m_fault(fault), m_fail_at(fail_at) {}

    static std::error_code injected() { return std::make_error_code(std::errc::io_error); }

    platform::OsResult<fs::path> roaming_dir() const override {
        if (m_fault == Fault::roaming) return std::unexpected(injected());
        return m_roaming;
    }
    platform::OsStatus metadata(const fs::path& path) const override { return m_native->metadata(path); }
    platform::OsStatus remove_tree(const fs::path& path) const override { return m_native->remove_tree(path); }
    platform::OsStatus create_dirs(const fs::path& path) const override { return m_native->create_dirs(path); }

    platform::OsResult<std::unique_ptr<platform::DirListing>> list_dir(const fs::path& path) const override {
        if (m_fault == Fault::list && ++m_count == m_fail_at) return std::unexpected(injected());
        auto listing = m_native->list_dir(path);
        if (!listing || m_fault != Fault::entry) return listing;
        return std::make_unique<FailingListing>(std::move(*listing), m_count, m_fail_at);
    }

    platform::OsStatus copy_file(const fs::path& from, const fs::path& to) const override {
        if (m_fault == Fault::copy && ++m_count == m_fail_at) return std::unexpected(injected());
        return m_native->copy_file(from, to);
    }

private:
    // Fails the n-th entry read over all listings.
    class FailingListing final : public platform::DirListing {
    public:
        FailingListing(std::unique_ptr<platform::DirListing> inner, int& count, int fail_at)
            : m_inner(std::move(inner)), m_count(count), m_fail_at(fail_at) {}
        platform::OsResult<std::optional<platform::DirEntry>> next() override {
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
    mutable int m_count = 0;
};

// The folders of one case: root/Roaming is the roaming folder, root/app the
// resource directory, so the source is root/app/_up_/streamdeck.
struct Layout {
    fs::path root;
    fs::path roaming = root / "Roaming";
    fs::path resources = root / "app";
    fs::path source = resources / "_up_" / "streamdeck";
    fs::path plugins = roaming / "Elgato" / "StreamDeck" / "Plugins";
    fs::path target = plugins / "com.quenfall.tarnwick.sdPlugin";
    // The target as the log must show it: the system's separator before
    // "Elgato/StreamDeck/Plugins" (kept with its forward slashes) and before
    // the plug-in folder.
    std::string target_text = utf8(roaming) + native_separator + "Elgato/StreamDeck/Plugins" + native_separator +
                              "com.quenfall.tarnwick.sdPlugin";
};

struct Outcome {
    Status status;
    std::vector<std::string> lines;
};

inline Outcome run_installer(const platform::FileSystem& file_system, const Layout& layout,
                             bool resources_found = true) {
    Outcome out;
    const stream_deck::InstallerEnv env{
        .resource_dir = [&]() -> Result<fs::path> {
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
inline const std::string exists_line = "StreamDeck plugin already exists at {target}";

inline const std::vector<TreeItem> plugin_tree = {
    {"manifest.json", Node::file, R"({"Name":"Tarnwick"})"},
    {"images/action.png", Node::file, "png-bytes"},
    {"images/icons/small.png", Node::file, "small"},
};
inline const std::vector<std::string> plugin_listing = {
    "images/",
    "images/action.png=png-bytes",
    "images/icons/",
    "images/icons/small.png=small",
    R"(manifest.json={"Name":"Tarnwick"})",
};

}  // namespace tarnwick::testing
