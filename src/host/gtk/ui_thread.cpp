#include "host/gtk/ui_thread.hpp"

#include <glib.h>

#include <memory>

namespace tarnwick::host::gtk {

void post_to_ui(std::function<void()> task) {
    using Task = std::function<void()>;
    auto owned = std::make_unique<Task>(std::move(task));
    // An idle source at default priority, rather than g_main_context_invoke:
    // invoke runs the task at once when called on the main thread, and an
    // emitted event must reach the page only after the emitting call has
    // returned. Sources of equal priority are dispatched in the order they
    // were added, which keeps events in order.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<Task*>(data))();
            return G_SOURCE_REMOVE;
        },
        owned.release(), [](gpointer data) { std::unique_ptr<Task> drop(static_cast<Task*>(data)); });
}

}  // namespace tarnwick::host::gtk
