// The window itself: building it, showing and closing it, its title, its
// menu bar's standard items, and its signals. The web view is in
// window_web_view.cpp, geometry in window_geometry.cpp, events and questions
// in window_events.cpp.

#include "host/gtk/window.hpp"

#include "host/gtk/devtools.hpp"
#include "host/gtk/gobject.hpp"
#include "host/gtk/menu.hpp"

#include <cmath>

namespace tarnwick::host::gtk {
namespace {

// The length is checked before GdkPixbuf sees the pixels, since it would read past the end of a
// short buffer. For size 32 the data must be 32 * 32 * 4 = 4096 bytes, in rows of 32 * 4 = 128
// bytes. Size 0 is refused even with empty data.
Result<g_object_ptr<GdkPixbuf>> make_icon(std::span<const std::uint8_t> rgba, std::uint32_t size) {
    const std::size_t expected = static_cast<std::size_t>(size) * size * 4;
    if (size == 0 || rgba.size() != expected)
        return fail("the window icon must be " + std::to_string(size) + "x" + std::to_string(size) + " RGBA (" +
                    std::to_string(expected) + " bytes), got " + std::to_string(rgba.size()) + " bytes");
    // g_bytes_new copies the pixels, so the icon does not depend on how long the caller's buffer
    // lives.
    GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(size),
                                                  static_cast<int>(size), static_cast<int>(size * 4));
    g_bytes_unref(bytes);  // the pixbuf holds its own reference
    if (!pixbuf) return fail("cannot make the window icon");
    return adopt(pixbuf);
}

}  // namespace

WebWindow::WebWindow(Key, const WindowOptions& options, std::weak_ptr<WindowHost> host)
    // Paced: every batch costs the UI thread, the web process and the
    // channel between them a round trip (bridge/flush_pacing.hpp).
    : HostedWindow(options, std::move(host), FlushTiming::paced) {}

// The shared_ptr must exist before build() runs, because the handlers made there take weak
// pointers to it. When build() fails, the half-made window is destroyed explicitly, as GTK holds
// its own reference to a toplevel window until then.
Result<std::shared_ptr<WebWindow>> WebWindow::create(const WindowOptions& options, std::weak_ptr<WindowHost> host) {
    if (!options.config) return fail("no window configuration");
    auto window = std::make_shared<WebWindow>(Key{}, options, std::move(host));
    if (auto built = window->build(options); !built) {
        window->destroy();
        return std::unexpected(built.error());
    }
    return window;
}

// The order of packing is the order on screen: menu bar, then web view. PageRecoveryView comes
// after both because it looks up the view's position in the box.
Status WebWindow::build(const WindowOptions& options) {
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* win = GTK_WINDOW(m_window);
    gtk_window_set_title(win, std::string(m_config.title).c_str());
    gtk_window_set_resizable(win, m_config.resizable);
    gtk_window_set_decorated(win, m_config.decorations);
    gtk_window_set_deletable(win, m_config.closable);
    gtk_window_set_keep_above(win, m_config.always_on_top);
    gtk_window_set_skip_taskbar_hint(win, m_config.skip_taskbar);
    if (m_config.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
    // No icon data is not an error: the window then uses GTK's default icon.
    if (!options.icon_rgba.empty()) {
        auto icon = make_icon(options.icon_rgba, options.icon_size);
        if (!icon) return std::unexpected(icon.error());
        gtk_window_set_icon(win, icon->get());
    }

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(m_window), box);

    if (options.menu) {
        // The menu bar belongs to the window, so a shared pointer in its callbacks would keep the
        // WebWindow alive through its own menu.
        std::weak_ptr<WebWindow> weak = weak_self();
        MenuActions actions{
            .standard =
                [weak](StandardItem item) {
                    if (auto self = weak.lock()) self->perform(item);
                },
            .custom =
                [weak](const std::string& id) {
                    auto self = weak.lock();
                    if (!self) return;
                    if (auto host = self->m_host.lock()) host->menu_event(self, id);
                },
        };
        m_menu_bar = build_menu_bar(*options.menu, actions);
        gtk_box_pack_start(GTK_BOX(box), m_menu_bar, FALSE, FALSE, 0);
    }

    if (auto view = build_web_view(GTK_BOX(box)); !view) return view;
    m_recovery = PageRecoveryView::attach(m_view, GTK_BOX(box), options.recovery);

    // The recovery notice stays hidden here because it is marked no-show-all. As an example of the
    // size set next, a page of 800 by 600 under a menu bar 30 high gives a window of 800 by 630.
    gtk_widget_show_all(box);
    // The configured inner size is the page's area, below the menu bar
    // (which counts only once shown).
    gtk_window_set_default_size(win, static_cast<int>(std::lround(m_config.width)),
                                static_cast<int>(std::lround(m_config.height)) + chrome_height());

    // Connected before the load starts, so that none of its signals is missed.
    connect_signals();
    webkit_web_view_load_uri(m_view, options.url.c_str());
    return {};
}

void WebWindow::connect_signals() {
    connect_web_view_signals();

    std::weak_ptr<WebWindow> weak = weak_self();
    connect<gboolean(GtkWidget*, GdkEventKey*)>(m_window, "key-press-event", [weak](GtkWidget*, GdkEventKey* e) {
        auto self = weak.lock();
        if (!self) return gboolean{FALSE};
        // Reload is tested before the developer tools, and works without them. TRUE ends the key
        // press here, so the page does not see the key as well; other keys get FALSE and travel on
        // to the focused widget.
        if (self->m_recovery && PageRecoveryView::is_reload_shortcut(*e)) {
            self->m_recovery->user_reload();
            return gboolean{TRUE};
        }
        if (!self->m_devtools || !is_devtools_shortcut(*e)) return gboolean{FALSE};
        self->m_devtools->toggle();
        return gboolean{TRUE};
    });
    connect<gboolean(GtkWidget*, GdkEventWindowState*)>(m_window, "window-state-event",
                                                        [weak](GtkWidget*, GdkEventWindowState* e) {
                                                            if (auto self = weak.lock())
                                                                self->m_state = e->new_window_state;
                                                            return FALSE;
                                                        });
    connect<gboolean(GtkWidget*, GdkEventConfigure*)>(m_window, "configure-event",
                                                      [weak](GtkWidget*, GdkEventConfigure*) {
                                                          auto self = weak.lock();
                                                          // This signal comes for resizes as well as moves,
                                                          // and often while the user drags, so the position is
                                                          // worked out only when somebody listens. An
                                                          // unchanged position can therefore reach moved_to().
                                                          if (!self || !self->has_moved_handlers()) return FALSE;
                                                          if (auto position = self->outer_position())
                                                              self->moved_to(*position);
                                                          return FALSE;
                                                      });
    connect<gboolean(GtkWidget*, GdkEvent*)>(m_window, "delete-event", [weak](GtkWidget*, GdkEvent*) {
        // A close from the title bar or through gtk_window_close() passes here, and FALSE then
        // lets GTK destroy the window. gtk_widget_destroy() does not emit this signal, so
        // destroy() goes straight to the handler below.
        if (auto self = weak.lock()) self->run_close_handlers();
        return FALSE;  // go on and close
    });
    connect<void(GtkWidget*)>(m_window, "destroy", [weak](GtkWidget*) {
        if (auto self = weak.lock()) self->window_destroyed();
    });
}

// Maximized and fullscreen are requested even for a window that stays hidden: GTK remembers them
// and applies them when it is shown later. Presenting also asks for the focus, which a plain show
// does not.
void WebWindow::show() {
    if (!m_alive) return;
    GtkWindow* win = GTK_WINDOW(m_window);
    if (m_config.maximized) gtk_window_maximize(win);
    if (m_config.fullscreen) gtk_window_fullscreen(win);
    if (!m_config.visible) return;
    if (m_config.focus)
        gtk_window_present(win);
    else
        gtk_widget_show(m_window);
}

// Clears nothing itself: GTK emits "destroy", and once connect_signals() has run, that handler
// calls window_destroyed(), which nulls m_window. A second call then does nothing.
void WebWindow::destroy() {
    if (m_window) gtk_widget_destroy(m_window);
}

// GTK is already taking the widgets down, so the pointers to them are cleared and not released.
// m_recovery is detached before it is reset, because a handler still running may hold a reference
// to it. native_window_gone() comes last, when the members already show the window as gone.
void WebWindow::window_destroyed() {
    auto keep = shared_from_this();  // the host drops its reference below
    m_alive = false;
    m_window = nullptr;
    m_menu_bar = nullptr;
    m_view = nullptr;
    m_devtools.reset();
    m_downloads.reset();
    if (m_recovery) m_recovery->detach();
    m_recovery.reset();
    native_window_gone();
}

Result<std::string> WebWindow::title() const {
    return with_window([](GtkWindow* win) {
        // The text belongs to GTK and may be null, hence the copy and the empty fallback.
        const char* t = gtk_window_get_title(win);
        return std::string(t ? t : "");
    });
}

Status WebWindow::set_title(std::string_view title) {
    // A string_view need not end in a null byte, so GTK gets a terminated copy.
    return with_window([&](GtkWindow* win) { gtk_window_set_title(win, std::string(title).c_str()); });
}

void WebWindow::perform(StandardItem item) {
    // After window_destroyed() both m_window and m_view are null, and the calls below need them.
    if (!m_alive) return;
    switch (item) {
        case StandardItem::close_window:
            gtk_window_close(GTK_WINDOW(m_window));  // as the title bar's button: close handlers run
            break;
        case StandardItem::quit:
            if (auto host = m_host.lock()) host->quit(0);
            break;
        case StandardItem::cut: webkit_web_view_execute_editing_command(m_view, WEBKIT_EDITING_COMMAND_CUT); break;
        case StandardItem::copy: webkit_web_view_execute_editing_command(m_view, WEBKIT_EDITING_COMMAND_COPY); break;
        case StandardItem::paste: webkit_web_view_execute_editing_command(m_view, WEBKIT_EDITING_COMMAND_PASTE); break;
        case StandardItem::minimize: gtk_window_iconify(GTK_WINDOW(m_window)); break;
        case StandardItem::separator: break;
    }
}

}  // namespace tarnwick::host::gtk
