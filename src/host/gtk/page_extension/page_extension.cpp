// Loaded by WebKit into each web process (the backend names this module's
// folder before its first web view). It takes the batches of events and
// replies that the window sends as user messages and hands each to the
// page's bridge receiver with one function call.
//
// Why not a script per batch: every batch was a new script that the engine
// compiled, ran and kept in its caches; under a flood of key presses that
// cost the web process both time and memory that it did not give back. A
// call of the one receiver with a string argument compiles nothing.
//
// Plain C API only: the module is loaded into a process of WebKit's and
// links nothing of ours.

#include "host/gtk/page_extension/page_message.hpp"

#include <webkit2/webkit-web-extension.h>

namespace {

using tarnwick::host::gtk::page_message::batch_name;
using tarnwick::host::gtk::page_message::parameters_type;
using tarnwick::host::gtk::page_message::receiver_name;

// Calls window.__tarnwick_receive(token, text) in the main world of the top
// frame, as the script it replaces did; a page without the bridge (the
// receiver is installed at document start) is skipped.
void hand_to_page(WebKitWebPage* page, const char* token, GBytes* text) {
    // Deprecated since 2.40 with nothing in its place yet for a page whose
    // top frame is in this process, which ours always is.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitFrame* frame = webkit_web_page_get_main_frame(page);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (!frame) return;
    JSCContext* context = webkit_frame_get_js_context(frame);
    if (!context) return;
    JSCValue* receiver = jsc_context_get_value(context, receiver_name);
    if (receiver && jsc_value_is_function(receiver)) {
        JSCValue* token_value = jsc_value_new_string(context, token);
        JSCValue* text_value = jsc_value_new_string_from_bytes(context, text);
        JSCValue* result =
            jsc_value_function_call(receiver, JSC_TYPE_VALUE, token_value, JSC_TYPE_VALUE, text_value, G_TYPE_NONE);
        if (result) g_object_unref(result);
        g_object_unref(text_value);
        g_object_unref(token_value);
        // The receiver catches what its handlers throw; anything else it
        // throws must not stay on the context for the next call.
        jsc_context_clear_exception(context);
    }
    if (receiver) g_object_unref(receiver);
    g_object_unref(context);
}

gboolean user_message_received(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), batch_name) != 0) return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE(parameters_type))) {
        const char* token = nullptr;
        GVariant* text = nullptr;
        g_variant_get(parameters, "(&s@ay)", &token, &text);
        GBytes* bytes = g_variant_get_data_as_bytes(text);
        hand_to_page(page, token, bytes);
        g_bytes_unref(bytes);
        g_variant_unref(text);
    }
    // The window sends its next batch once this one is answered: the page
    // has run it.
    webkit_user_message_send_reply(message, webkit_user_message_new(batch_name, nullptr));
    return TRUE;
}

void page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(user_message_received), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(extension, "page-created", G_CALLBACK(page_created), nullptr);
}
