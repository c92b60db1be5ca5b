/*
 * Turns page messages into text, registers their handler, recognises Wayland displays and runs
 * scripts, with the WebKit and GDK calls chosen at compile time. A script run is asynchronous: the
 * caller's callback moves to the heap, travels through WebKit as a bare pointer, and is taken back
 * by the completion lambda, which reduces the result to a bool. No state is kept between calls.
 */
#include "host/gtk/compat.hpp"

#include "core/log.hpp"

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <memory>

namespace tarnwick::host::gtk::compat {
namespace {

constexpr std::string_view log_target = "tarnwick::host::gtk";

struct GFreeDeleter {
    void operator()(gpointer p) const { g_free(p); }
};

}  // namespace

std::string script_message_text(ScriptMessage message) {
    // Borrowed from message, so it is not unreferenced here; the text made from it below is a new
    // allocation that g_free must release.
    JSCValue* value = webkit_javascript_result_get_js_value(message);
    if (!value || !jsc_value_is_string(value)) return {};
    std::unique_ptr<char, GFreeDeleter> text(jsc_value_to_string(value));
    return text ? std::string(text.get()) : std::string();
}

bool register_message_handler(WebKitUserContentManager* manager, const char* name) {
    // The 4.1 API registers in the main world; 6.0 adds a world argument.
    return webkit_user_content_manager_register_script_message_handler(manager, name);
}

#ifdef GDK_WINDOWING_WAYLAND
bool is_wayland(GdkDisplay* display) { return GDK_IS_WAYLAND_DISPLAY(display); }
#else
bool is_wayland(GdkDisplay*) { return false; }
#endif

void evaluate_script(WebKitWebView* view, std::string_view script, std::function<void(bool)> done) {
    using Done = std::function<void(bool)>;
    auto finished = [](GObject* source, GAsyncResult* result, gpointer data) {
        // Owns the callback again from here, so it is freed on success and failure alike.
        std::unique_ptr<Done> then(static_cast<Done*>(data));
        GError* error = nullptr;
#if WEBKIT_CHECK_VERSION(2, 40, 0)
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        // Only a JavaScript boolean counts: a script yielding 1 gives false, as does a failed run,
        // whose value is null.
        const bool is_true = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
        if (value) g_object_unref(value);
#else
        WebKitJavascriptResult* value = webkit_web_view_run_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        // Borrowed from value, so it must be read before value is unreferenced.
        JSCValue* js = value ? webkit_javascript_result_get_js_value(value) : nullptr;
        const bool is_true = js && jsc_value_is_boolean(js) && jsc_value_to_boolean(js);
        if (value) webkit_javascript_result_unref(value);
#endif
        if (error) {
            log::debug(log_target, "script in the page failed: {}", error->message);
            g_error_free(error);
        }
        if (then && *then) (*then)(is_true);
    };
    // An empty done travels as null, which finished checks for before calling.
    Done* then = done ? std::make_unique<Done>(std::move(done)).release() : nullptr;  // taken back by finished
#if WEBKIT_CHECK_VERSION(2, 40, 0)
    // The length is passed because a string_view need not end in a NUL.
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, finished, then);
#else
    // This call takes no length, so the copy supplies the terminating NUL.
    std::string text(script);
    webkit_web_view_run_javascript(view, text.c_str(), nullptr, finished, then);
#endif
}

}  // namespace tarnwick::host::gtk::compat
