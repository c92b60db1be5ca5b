#pragma once

// What the running copy does when a second copy hands over its arguments.

#include "host/app_handle.hpp"

#include <iosfwd>
#include <string>
#include <vector>

namespace tarnwick::app {

// The argument list in debug form: ["a", "b\"c"].
[[nodiscard]] std::string debug_list(const std::vector<std::string>& items);

// Writes "Tarnwick, [args], cwd" to out (the folder with its control
// characters escaped) and emits "single-instance" with
// {"args":[...],"cwd":"..."} to every window, ill-formed UTF-8 in either
// replaced by U+FFFD. Runs on the UI thread. The
// window is left as it is: the page decides what to do.
void on_second_instance(const host::AppHandle& app, const std::vector<std::string>& args, const std::string& cwd,
                        std::ostream& out);

}  // namespace tarnwick::app
