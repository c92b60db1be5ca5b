#pragma once

// Which pages may make native calls. Every call from a page passes this check
// before it reaches a command, a facility or a built-in service.

#include "core/error.hpp"
#include "host/config.hpp"

#include <string_view>

namespace tarnwick::host {

struct Context;

enum class CallKind {
    app_command,       // the program's own commands ("greet")
    facility_command,  // "name/command": a facility's command
    builtin,           // the built-in page services, events included
};

struct CallSite {
    std::string_view page_url;      // the calling page's (top frame's) URL
    std::string_view window_label;  // the calling window
};

// True when the page comes from the program's own local origin (in
// development builds, the development page location's origin).
[[nodiscard]] bool is_local_origin(const Context& ctx, std::string_view page_url);

// Allows or refuses one call. facility is the facility's name for facility commands.
[[nodiscard]] Status check_ipc_access(const Context& ctx, const CallSite& site, CallKind kind,
                                      std::string_view facility = {});

}  // namespace tarnwick::host
