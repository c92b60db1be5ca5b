#pragma once

// The folders WebKit keeps the page's data in.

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

}  // namespace tarnwick::host::gtk
