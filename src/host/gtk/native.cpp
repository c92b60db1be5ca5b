#include "host/native.hpp"

#include "host/gtk/builtins_desktop.hpp"
#include "host/gtk/dialogs.hpp"
#include "host/gtk/painting.hpp"
#include "host/gtk/run.hpp"

#include <gtk/gtk.h>

#include <csignal>

#include <unistd.h>

namespace tarnwick::host::native {

void prepare_process() {
    // A closed standard stream or a vanished peer must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    // Sets a variable of the environment: no other thread may run yet.
    gtk::choose_painting();
}

std::shared_ptr<builtins::Desktop> make_builtins_desktop() { return gtk::make_builtins_desktop(); }

void tell_start_failure(const std::string& title, const std::string& text) {
    if (::isatty(STDERR_FILENO)) return;
    // Before the host started GTK (settings that fail to load) it is started
    // here; without a display there is nobody to tell.
    if (!gtk_init_check(nullptr, nullptr)) return;
    gtk::show_error_now(title, text);
}

Result<int> run(AppSpec spec, Context ctx) { return gtk::run(std::move(spec), std::move(ctx)); }

}  // namespace tarnwick::host::native
