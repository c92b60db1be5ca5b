#include "host/native.hpp"

#include "host/win32/builtins_desktop.hpp"
#include "host/win32/console.hpp"
#include "host/win32/dialogs.hpp"
#include "host/win32/run.hpp"

#include <windows.h>

namespace tarnwick::host::native {

void prepare_process() { win32::attach_parent_console(); }

std::shared_ptr<builtins::Desktop> make_builtins_desktop() { return win32::make_builtins_desktop(); }

void tell_start_failure(const std::string& title, const std::string& text) {
    // After attach_parent_console: a start from a console, or with the
    // stream redirected, has a standard error stream that shows the text.
    HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    if (err != nullptr && err != INVALID_HANDLE_VALUE) return;
    (void)win32::show_message(nullptr, title, text, win32::BoxIcon::error);
}

Result<int> run(AppSpec spec, Context ctx) { return win32::run(std::move(spec), std::move(ctx)); }

}  // namespace tarnwick::host::native
