#pragma once

// The differences between WebKitGTK and GTK versions, in one place. The
// rest of the backend calls these instead of the version-specific functions.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

namespace tarnwick::host::gtk::compat {

// The argument that "script-message-received" hands to its handler: the
// 4.1 API wraps the value in a WebKitJavascriptResult, the 6.0 API passes a
// JSCValue.
using ScriptMessage = WebKitJavascriptResult*;

// The message as text; empty when the page posted something other than a
// string.
[[nodiscard]] std::string script_message_text(ScriptMessage message);

// Registers the script message handler `name` in the page's main world.
[[nodiscard]] bool register_message_handler(WebKitUserContentManager* manager, const char* name);

// True on a Wayland display, where a client can neither read nor set its
// windows' positions.
[[nodiscard]] bool is_wayland(GdkDisplay* display);

// Runs script in the top frame's main world without waiting for it. A
// failure (the page is gone, the script threw) is logged at debug level.
// done, when given, runs on the UI thread once the script has run or
// failed, with whether its value was true; WebKit calls back exactly once,
// also when the view or its web process goes away first.
void evaluate_script(WebKitWebView* view, std::string_view script, std::function<void(bool is_true)> done = {});

}  // namespace tarnwick::host::gtk::compat
