/*
 * Readies the folders that carry the program's name under the user's data and cache folders:
 * move_web_data_folders() renames those kept under an old name, and prepare_web_data_folders()
 * makes the ones still lacking. The move has to come first, because a folder already at the new
 * name makes it skip that base. Both log a failure as a warning and go on with the next base.
 */
#include "host/gtk/web_data.hpp"

#include "core/escape.hpp"
#include "core/log.hpp"
#include "platform/private_dirs.hpp"

#include <glib.h>

#include <filesystem>

namespace tarnwick::host::gtk {

void prepare_web_data_folders() {
    const char* name = g_get_prgname();
    if (name == nullptr) return;
    for (const char* base : {g_get_user_data_dir(), g_get_user_cache_dir()}) {
        const std::filesystem::path folder = std::filesystem::path(base) / name;
        if (auto made = platform::create_private_dirs(folder); !made)
            log::warn("tarnwick::host::startup", "cannot make {}: {}", escaped_bounded(folder.string()),
                      made.error().message());
    }
}

std::vector<WebDataMove> move_web_data_folders(const std::vector<std::filesystem::path>& bases,
                                               std::string_view old_name, std::string_view new_name) {
    constexpr std::string_view log_target = "tarnwick::host::startup";
    std::vector<WebDataMove> moved;
    if (old_name.empty() || old_name == new_name) return moved;
    for (const auto& base : bases) {
        const auto from = base / old_name;
        const auto to = base / new_name;
        std::error_code ec;
        // symlink_status does not follow links. A link at the old name is therefore no directory
        // and stays where it is, while at the new name even a dangling link counts as existing and
        // stops the move.
        if (!std::filesystem::is_directory(std::filesystem::symlink_status(from, ec))) continue;
        if (std::filesystem::exists(std::filesystem::symlink_status(to, ec))) continue;
        // A program's folder is no WebKit data.
        if (std::filesystem::exists(from / "_up_", ec) || std::filesystem::exists(from / old_name, ec)) continue;
        std::filesystem::rename(from, to, ec);
        if (ec) {
            log::warn(log_target, "could not move the web data folder {} to {}: {}", escaped_bounded(from.string()),
                      escaped_bounded(to.string()), ec.message());
            continue;
        }
        log::info(log_target, "moved the web data folder {} to {}", escaped_bounded(from.string()),
                  escaped_bounded(to.string()));
        moved.push_back({from, to});
    }
    return moved;
}

}  // namespace tarnwick::host::gtk
