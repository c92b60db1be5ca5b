#pragma once

// The folders WebKit keeps the page's data in.

#include <filesystem>
#include <string_view>
#include <vector>

namespace tarnwick::host::gtk {

// UI thread, before the first web view. WebKit keeps what the page stores
// (local storage, cookies, the sign-in the page keeps there) in
// $XDG_DATA_HOME/<program name>, and its cache in
// $XDG_CACHE_HOME/<program name>, with folders made 0777 less the umask:
// started with umask 000, any user of the machine could read them or plant
// cache entries the page would then run. Both are made 0700 here, and
// WebKit makes its own inside; folders that are there keep their mode. A
// folder that cannot be made is a warning: WebKit then makes it itself.
void prepare_web_data_folders();

// WebKit keeps the pages' data (cookies, local storage: the user's sign-in)
// and its cache in folders named after the program's name, under the
// user's data and cache folders. That name was the executable's
// ("tarnwick") until the program named itself by its identifier for the
// desktop; the folders of the old name are moved to the new name once, so
// that an update does not sign anyone out. UI thread, before the program
// names itself and before the first web view.
struct WebDataMove {
    std::filesystem::path from;
    std::filesystem::path to;
};

// For each base folder: base/old_name becomes base/new_name when the first
// exists, the second does not, and the first is not a program's folder (the
// user-local install keeps the program in ~/.local/share/tarnwick). Gives
// the moves made; a move that fails is logged and leaves the folder as it
// was (WebKit then starts with empty data, as on a first start).
std::vector<WebDataMove> move_web_data_folders(const std::vector<std::filesystem::path>& bases,
                                               std::string_view old_name, std::string_view new_name);

}  // namespace tarnwick::host::gtk
