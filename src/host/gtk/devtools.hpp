#pragma once

// The web view's developer tools (the inspector): open, close, ask, and the
// Ctrl+Shift+I shortcut. Enabled in every build. UI thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace tarnwick::host::gtk {

class DevTools {
public:
    // view must have developer extras enabled.
    explicit DevTools(WebKitWebView* view);

    [[nodiscard]] bool is_open() const { return *m_open; }
    void open();
    void close();
    void toggle() { is_open() ? close() : open(); }

private:
    WebKitWebInspector* m_inspector;  // owned by the web view
    // Shared with the inspector's "closed" handler, which may outlive us.
    std::shared_ptr<bool> m_open = std::make_shared<bool>(false);
};

// Ctrl+Shift+I, the key that toggles the tools in every build. The window
// checks its key presses before the page sees them.
[[nodiscard]] bool is_devtools_shortcut(const GdkEventKey& event);

}  // namespace tarnwick::host::gtk
