#include "host/gtk/devtools.hpp"

#include "host/gtk/gobject.hpp"

namespace tarnwick::host::gtk {

DevTools::DevTools(WebKitWebView* view) : m_inspector(webkit_web_view_get_inspector(view)) {
    // The inspector opens asynchronously and can be closed from its own
    // window, so our flag follows what we asked for and its "closed" signal.
    connect<void(WebKitWebInspector*)>(m_inspector, "closed", [open = m_open](WebKitWebInspector*) { *open = false; });
}

void DevTools::open() {
    webkit_web_inspector_show(m_inspector);
    *m_open = true;
}

void DevTools::close() {
    webkit_web_inspector_close(m_inspector);
    *m_open = false;
}

bool is_devtools_shortcut(const GdkEventKey& event) {
    constexpr auto wanted = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    const auto mods = static_cast<GdkModifierType>(event.state & gtk_accelerator_get_default_mod_mask());
    return mods == wanted && gdk_keyval_to_lower(event.keyval) == GDK_KEY_i;
}

}  // namespace tarnwick::host::gtk
