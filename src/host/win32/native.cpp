/*
 * Binds the platform-neutral host::native functions to their Win32 counterparts; each one forwards
 * straight on, and run moves its arguments along.
 */
#include "host/native.hpp"

#include "host/win32/builtins_desktop.hpp"
#include "host/win32/console.hpp"
#include "host/win32/run.hpp"

namespace tarnwick::host::native {

void prepare_process() { win32::attach_parent_console(); }

std::shared_ptr<builtins::Desktop> make_builtins_desktop() { return win32::make_builtins_desktop(); }

Result<int> run(AppSpec spec, Context ctx) { return win32::run(std::move(spec), std::move(ctx)); }

}  // namespace tarnwick::host::native
