#pragma once

// Owning pointers for GLib objects and signal connections whose handler is
// an owned C++ callable. GTK widgets are owned by their container or, for
// top-level windows, by GTK itself until destroyed; these types cover the
// references we take ourselves.

#include <glib-object.h>

#include <memory>
#include <utility>

namespace tarnwick::host::gtk {

namespace detail {
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
}  // namespace detail

// Holds one reference to a GObject.
template <class T>
using g_object_ptr = std::unique_ptr<T, detail::GObjectUnref>;

// Adopts a reference that a *_new function returned.
template <class T>
[[nodiscard]] g_object_ptr<T> adopt(T* object) {
    return g_object_ptr<T>(object);
}

namespace detail {
template <class Signature>
struct SignalThunk;

template <class R, class... Args>
struct SignalThunk<R(Args...)> {
    template <class F>
    static R call(Args... args, gpointer data) {
        return (*static_cast<F*>(data))(args...);
    }
};
}  // namespace detail

// Connects handler to signal of instance. Signature is the signal's C
// signature without the trailing user-data pointer, for example
// gboolean(GtkWidget*, GdkEventKey*). The handler lives until the
// connection is dropped (the instance is finalized or the handler
// disconnected).
template <class Signature, class F>
gulong connect(gpointer instance, const char* signal, F handler) {
    auto owned = std::make_unique<F>(std::move(handler));
    return g_signal_connect_data(
        instance, signal, G_CALLBACK(&detail::SignalThunk<Signature>::template call<F>), owned.release(),
        [](gpointer data, GClosure*) { std::unique_ptr<F> drop(static_cast<F*>(data)); }, GConnectFlags{});
}

}  // namespace tarnwick::host::gtk
