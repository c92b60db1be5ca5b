#pragma once

// The one meeting point of other threads and the GTK main thread.

#include <chrono>
#include <functional>

namespace tarnwick::host::gtk {

// Runs task on the GTK main thread, from the main loop, after the calling
// function has returned (also when called on the main thread). Tasks run in
// the order they were posted. Thread-safe. A task posted after the main loop
// has ended never runs; it is dropped with the process.
void post_to_ui(std::function<void()> task);

// As post_to_ui, but task runs ahead of the work that waits at default
// priority (input, redraws, the web view's own messages). For short tasks
// whose delay the user would feel, such as handing queued events to a page.
// Tasks posted this way run in the order they were posted, but not in order
// with those of post_to_ui.
void post_to_ui_first(std::function<void()> task);

// As post_to_ui_first, but task runs no sooner than `delay` from now (to the
// millisecond, rounded up).
void post_to_ui_first_after(std::chrono::microseconds delay, std::function<void()> task);

}  // namespace tarnwick::host::gtk
