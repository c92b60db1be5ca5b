#pragma once

// The program's own page commands: `greet` and `login`.

#include "host/invoke.hpp"

#include <iosfwd>

namespace tarnwick::app {

// Runs the command named in the invocation and completes its responder.
// Runs on the UI thread; keeps no state. `login` writes "Login" to out.
void dispatch_command(const host::Invocation& invocation, std::ostream& out);

// "Hello, <name>" and the closing sentence.
[[nodiscard]] std::string greeting(std::string_view name);

}  // namespace tarnwick::app
