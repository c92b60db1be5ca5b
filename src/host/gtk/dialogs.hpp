#pragma once

// The modal Yes/No question box and the error box of a failed start. UI thread only; the window decides how a
// caller on another thread waits for it (window_events.cpp).

#include "host/window.hpp"

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace tarnwick::host::gtk {

// Shows the question over parent and returns at once; done gets the answer
// once the user has chosen. Closing the box, or the parent going away,
// answers no.
void ask_yes_no(GtkWindow* parent, const std::string& title, const std::string& text, std::function<void(Answer)> done);

// Shows the question and runs a nested main loop until it is answered: for
// a caller already on the UI thread, which cannot wait for a posted task.
[[nodiscard]] Answer ask_yes_no_now(GtkWindow* parent, const std::string& title, const std::string& text);

// Shows an error box with a Close button, without a parent, and runs a
// nested main loop until it is closed.
void show_error_now(const std::string& title, const std::string& text);

}  // namespace tarnwick::host::gtk
