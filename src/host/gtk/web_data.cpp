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

}  // namespace tarnwick::host::gtk
