#include "stream_deck/installer.hpp"

#include "core/ascii.hpp"

#include <optional>

namespace tarnwick::stream_deck {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::filesystem::path resolve_resource(const std::filesystem::path& resource_dir, std::string_view declared) {
    std::filesystem::path out = resource_dir;
    // A drive prefix says where a path lies on Windows; below the resource
    // directory it has no place.
    if (declared.size() >= 2 && declared[1] == ':' && ascii::is_alpha(declared[0])) {
        declared.remove_prefix(2);
    }
    if (!declared.empty() && is_separator(declared.front())) out /= "_root_";
    while (!declared.empty()) {
        std::size_t end = 0;
        while (end < declared.size() && !is_separator(declared[end])) ++end;
        const std::string_view part = declared.substr(0, end);
        declared.remove_prefix(end < declared.size() ? end + 1 : end);
        if (part.empty() || part == ".") continue;
        out /= part == ".." ? std::string_view("_up_") : part;
    }
    return out;
}

std::filesystem::path plugins_dir(const std::filesystem::path& roaming) {
    // operator/ adds the preferred separator (a backslash on Windows) unless
    // the roaming folder ends in one, and keeps the subpath's forward slashes.
    return roaming / std::filesystem::path(plugins_subpath);
}

std::string display_path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

platform::OsStatus copy_dir_recursive(const platform::FileSystem& fs, const std::filesystem::path& source,
                                      const std::filesystem::path& destination) {
    if (auto created = fs.create_dirs(destination); !created) return created;
    auto listing = fs.list_dir(source);
    if (!listing) return std::unexpected(listing.error());
    for (;;) {
        auto entry = (*listing)->next();
        if (!entry) return std::unexpected(entry.error());
        if (!*entry) return {};
        const platform::DirEntry& item = **entry;
        const std::filesystem::path child = destination / item.name;
        // A link to a directory (or a junction) is not walked into: it could
        // lead anywhere on the disk, or back up into the tree being copied.
        auto copied =
            item.directory && !item.link ? copy_dir_recursive(fs, item.path, child) : fs.copy_file(item.path, child);
        if (!copied) return copied;
    }
}

Status install_plugin(const platform::FileSystem& fs, const InstallerEnv& env) {
    auto roaming = fs.roaming_dir();
    if (!roaming) return fail("Failed to get plugin path");
    const std::filesystem::path plugins = plugins_dir(*roaming);

    // A file of that name counts as present: only an unreachable path means
    // the Stream Deck software is not installed.
    if (!fs.metadata(plugins)) {
        env.info("StreamDeck not found");
        return {};
    }
    env.info("Initializing StreamDeck plugin");

    auto resources = env.resource_dir();
    if (!resources) return fail("Failed to resolve resource path");
    const std::filesystem::path source = resolve_resource(*resources, plugin_resource);
    const std::filesystem::path target = plugins / std::filesystem::path(plugin_folder_name);

    // The old copy goes whole, with no comparison: files that the new
    // version no longer ships must not linger.
    if (fs.metadata(target)) {
        env.info("StreamDeck plugin already exists at " + display_path(target));
        if (auto removed = fs.remove_tree(target); !removed) {
            return fail("Failed to remove existing plugin directory", removed.error());
        }
    }
    if (auto copied = copy_dir_recursive(fs, source, target); !copied) {
        return fail("Failed to copy plugin files", copied.error());
    }
    env.info("StreamDeck plugin initialized successfully");
    return {};
}

}  // namespace tarnwick::stream_deck
