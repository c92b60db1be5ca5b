#include "host/gtk/ui_thread.hpp"

#include <glib.h>

#include <memory>

namespace tarnwick::host::gtk {

namespace {

// A task handed to a GLib source: run once, then dropped with the source.
using Task = std::function<void()>;

gpointer own(Task task) { return std::make_unique<Task>(std::move(task)).release(); }

gboolean run_once(gpointer data) {
    (*static_cast<Task*>(data))();
    return G_SOURCE_REMOVE;
}

void drop(gpointer data) { std::unique_ptr<Task> owned(static_cast<Task*>(data)); }

void post_idle(gint priority, Task task) { g_idle_add_full(priority, run_once, own(std::move(task)), drop); }

}  // namespace

void post_to_ui(std::function<void()> task) {
    // An idle source at default priority, rather than g_main_context_invoke:
    // invoke runs the task at once when called on the main thread, and an
    // emitted event must reach the page only after the emitting call has
    // returned. Sources of equal priority are dispatched in the order they
    // were added, which keeps tasks in order.
    post_idle(G_PRIORITY_DEFAULT, std::move(task));
}

void post_to_ui_first(std::function<void()> task) { post_idle(G_PRIORITY_HIGH, std::move(task)); }

void post_to_ui_first_after(std::chrono::microseconds delay, std::function<void()> task) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay).count();
    if (ms <= 0) return post_to_ui_first(std::move(task));
    g_timeout_add_full(G_PRIORITY_HIGH, static_cast<guint>(ms), run_once, own(std::move(task)), drop);
}

}  // namespace tarnwick::host::gtk
