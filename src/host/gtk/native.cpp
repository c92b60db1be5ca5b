#include "host/native.hpp"

#include "host/gtk/builtins_desktop.hpp"
#include "host/gtk/painting.hpp"
#include "host/gtk/run.hpp"

#include <csignal>

namespace tarnwick::host::native {

void prepare_process() {
    // A closed standard stream or a vanished peer must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    // Sets a variable of the environment: no other thread may run yet.
    gtk::choose_painting();
}

std::shared_ptr<builtins::Desktop> make_builtins_desktop() { return gtk::make_builtins_desktop(); }

Result<int> run(AppSpec spec, Context ctx) { return gtk::run(std::move(spec), std::move(ctx)); }

}  // namespace tarnwick::host::native
