#pragma once

// The plug-in installer's work over the platform's file system: where the
// Stream Deck software keeps its plug-ins, where the shipped plug-in folder
// lies, and the copy. It needs neither the web-view host nor the logging
// library, so the Windows build compiles and tests it as it is;
// StreamDeck::initialize_plugin feeds it the application and the log.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "platform/file_system.hpp"

namespace tarnwick::stream_deck {

// The plug-in's folder inside the Stream Deck plug-ins folder.
inline constexpr std::string_view plugin_folder_name = "com.quenfall.tarnwick.sdPlugin";
// Below the roaming folder, kept with its forward slashes on every system.
inline constexpr std::string_view plugins_subpath = "Elgato/StreamDeck/Plugins";
// The plug-in folder as the embedded configuration declares it, relative to
// the resource directory.
inline constexpr std::string_view plugin_resource = "../streamdeck";

// A declared resource path mapped below the resource directory: ".." becomes
// "_up_", a root becomes "_root_", "." and drive prefixes ("C:") are dropped.
// Both '/' and '\' separate components, whatever the system.
[[nodiscard]] std::filesystem::path resolve_resource(const std::filesystem::path& resource_dir,
                                                     std::string_view declared);

// The roaming folder joined with plugins_subpath with the system's separator
// (none is added after a trailing one).
[[nodiscard]] std::filesystem::path plugins_dir(const std::filesystem::path& roaming);

// A path as the log shows it (UTF-8, the separators as they are).
[[nodiscard]] std::string display_path(const std::filesystem::path& path);

// Copies the folder source into destination (created with its parents),
// entry by entry in listing order. Directories are copied by recursion;
// files and links of every kind go to the platform's file copy, so a link is
// never followed into a directory. The first failure ends the copy and is
// returned; what was copied stays.
[[nodiscard]] platform::OsStatus copy_dir_recursive(const platform::FileSystem& fs, const std::filesystem::path& source,
                                                    const std::filesystem::path& destination);

// What the installer asks of its caller: the application's resource directory
// (asked only once the Stream Deck software is found) and a sink for its info
// lines.
struct InstallerEnv {
    std::function<Result<std::filesystem::path>()> resource_dir;
    std::function<void(std::string_view)> info;
};

// Replaces the plug-in folder in the Stream Deck plug-ins folder with a fresh
// copy of the shipped one; does nothing (and succeeds) when the plug-ins
// folder is absent. Errors: "Failed to get plugin path", "Failed to resolve
// resource path", "Failed to remove existing plugin directory" and "Failed to
// copy plugin files", the last two with the OS error as cause.
[[nodiscard]] Status install_plugin(const platform::FileSystem& fs, const InstallerEnv& env);

}  // namespace tarnwick::stream_deck
