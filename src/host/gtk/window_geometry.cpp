// The window's geometry and state: sizes and positions in physical pixels,
// maximized, minimized, visible, decorated, full screen, focus, and the
// monitors it can be shown on.

#include "host/gtk/window.hpp"

#include "host/gtk/compat.hpp"

#include <algorithm>
#include <cmath>

namespace tarnwick::host::gtk {
namespace {

// Answers and changes the window's geometry and state, converting between GTK's logical pixels and
// the physical ones of the results by the integer scale factor. The public methods run inside
// with_window(), which gives an error once the window is gone. The menu bar is not part of the
// inner area, so chrome_height() is taken off the inner size and added to the inner position and
// to a requested size. Minimized and full screen come from m_state, which a signal handler in
// window.cpp keeps; the other states are asked of GTK.
Monitor to_monitor(GdkMonitor* monitor, int index) {
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    Monitor out;
    // A missing or empty model name gives a numbered one, counted from 1: index 0 becomes "Monitor
    // 1".
    out.name = model && *model ? model : "Monitor " + std::to_string(index + 1);
    // GDK reports logical pixels: a monitor at 1920,0 with scale 2 is given as 3840,0.
    out.position = {area.x * scale, area.y * scale};
    out.size = {static_cast<std::uint32_t>(area.width * scale), static_cast<std::uint32_t>(area.height * scale)};
    out.scale_factor = scale;
    return out;
}

int monitor_index(GdkDisplay* display, GdkMonitor* monitor) {
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i)
        if (gdk_display_get_monitor(display, i) == monitor) return i;
    // A monitor that is not in the list counts as the first; the index serves only for the
    // fallback name.
    return 0;
}

// No monitor is an empty optional inside a successful result, not an error.
std::optional<Monitor> described(GdkDisplay* display, GdkMonitor* monitor) {
    if (!monitor) return std::nullopt;
    return to_monitor(monitor, monitor_index(display, monitor));
}

}  // namespace

int WebWindow::chrome_height() const {
    if (!m_menu_bar || !gtk_widget_get_visible(m_menu_bar)) return 0;
    // The allocated height holds once the bar is realized. Before that its natural height stands
    // in, which build() needs to size a window not yet shown.
    if (gtk_widget_get_realized(m_menu_bar)) return gtk_widget_get_allocated_height(m_menu_bar);
    int minimum = 0;
    int natural = 0;
    gtk_widget_get_preferred_height(m_menu_bar, &minimum, &natural);
    return natural;
}

// Reads m_window without a check, so it must be called from inside with_window(), as both callers
// do.
Status WebWindow::positions_available() const {
    // Wayland gives clients no global coordinates: GTK would answer 0,0 and
    // ignore moves.
    if (compat::is_wayland(gtk_widget_get_display(m_window)))
        return fail("window positions are not available on Wayland");
    return {};
}

// Falls back to 1, so that sizes multiplied by it stay unchanged when there is no window.
int WebWindow::scale() const { return m_window ? gtk_widget_get_scale_factor(m_window) : 1; }

Result<PhysicalSize> WebWindow::inner_size() const {
    return with_window([this](GtkWindow* win) {
        int width = 0;
        int height = 0;
        gtk_window_get_size(win, &width, &height);
        // Clamped because a negative height would wrap to a huge number in the unsigned cast
        // below. A window of 800 by 628 with a bar 28 high gives 800 by 600, or 1600 by 1200 at
        // scale 2.
        height = std::max(0, height - chrome_height());
        return PhysicalSize{static_cast<std::uint32_t>(width * scale()), static_cast<std::uint32_t>(height * scale())};
    });
}

Result<PhysicalSize> WebWindow::outer_size() const {
    return with_window([this](GtkWindow* win) {
        // The GDK window exists only once the widget is realized. Its frame includes the window
        // manager's decorations; the fallback below knows only GTK's own size, without them.
        if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(win))) {
            GdkRectangle frame{};
            gdk_window_get_frame_extents(gdk, &frame);
            return PhysicalSize{static_cast<std::uint32_t>(frame.width * scale()),
                                static_cast<std::uint32_t>(frame.height * scale())};
        }
        int width = 0;
        int height = 0;
        gtk_window_get_size(win, &width, &height);
        return PhysicalSize{static_cast<std::uint32_t>(width * scale()), static_cast<std::uint32_t>(height * scale())};
    });
}

Result<PhysicalPosition> WebWindow::inner_position() const {
    return with_window([this](GtkWindow* win) -> Result<PhysicalPosition> {
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(win));
        // Before the window is realized there is no origin to ask for, so the outer position
        // stands in, without the menu bar's offset.
        if (!gdk) return outer_position();
        int x = 0;
        int y = 0;
        gdk_window_get_origin(gdk, &x, &y);
        // The bar's height is logical, so it is added before scaling: origin 100,50 with a bar 28
        // high at scale 2 gives 200,156.
        return PhysicalPosition{x * scale(), (y + chrome_height()) * scale()};
    });
}

Result<PhysicalPosition> WebWindow::outer_position() const {
    return with_window([this](GtkWindow* win) -> Result<PhysicalPosition> {
        if (auto ok = positions_available(); !ok) return std::unexpected(ok.error());
        if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(win))) {
            GdkRectangle frame{};
            gdk_window_get_frame_extents(gdk, &frame);
            return PhysicalPosition{frame.x * scale(), frame.y * scale()};
        }
        // Not realized yet: GTK's own idea of the position is used instead of the frame's.
        int x = 0;
        int y = 0;
        gtk_window_get_position(win, &x, &y);
        return PhysicalPosition{x * scale(), y * scale()};
    });
}

Result<double> WebWindow::scale_factor() const {
    return with_window([this](GtkWindow*) { return static_cast<double>(scale()); });
}

Result<bool> WebWindow::is_maximized() const {
    return with_window([](GtkWindow* win) { return gtk_window_is_maximized(win) != FALSE; });
}

Result<bool> WebWindow::is_minimized() const {
    // m_state starts empty, so the answer is false until the first window-state event.
    return with_window([this](GtkWindow*) { return (m_state & GDK_WINDOW_STATE_ICONIFIED) != 0; });
}

Result<bool> WebWindow::is_visible() const {
    return with_window([](GtkWindow* win) { return gtk_widget_get_visible(GTK_WIDGET(win)) != FALSE; });
}

Result<bool> WebWindow::is_decorated() const {
    return with_window([](GtkWindow* win) { return gtk_window_get_decorated(win) != FALSE; });
}

Result<bool> WebWindow::is_fullscreen() const {
    return with_window([this](GtkWindow*) { return (m_state & GDK_WINDOW_STATE_FULLSCREEN) != 0; });
}

Result<bool> WebWindow::is_focused() const {
    return with_window([](GtkWindow* win) { return gtk_window_is_active(win) != FALSE; });
}

Result<bool> WebWindow::is_resizable() const {
    return with_window([](GtkWindow* win) { return gtk_window_get_resizable(win) != FALSE; });
}

Status WebWindow::set_inner_size(LogicalSize size) {
    return with_window([&](GtkWindow* win) -> Status {
        // Written as a negated comparison so that NaN is refused too; size.width <= 0 would let it
        // through.
        if (!(size.width > 0) || !(size.height > 0)) return fail("a window size must be positive");
        // The size is logical and means the page's area, so it is not scaled and the menu bar is
        // added. At scale 2, asking for 800 by 600 makes inner_size() answer 1600 by 1200.
        gtk_window_resize(win, static_cast<int>(std::lround(size.width)),
                          static_cast<int>(std::lround(size.height)) + chrome_height());
        return {};
    });
}

Status WebWindow::set_outer_position(PhysicalPosition position) {
    return with_window([&](GtkWindow* win) -> Status {
        if (auto ok = positions_available(); !ok) return ok;
        // GTK moves in logical pixels and the integer division drops the remainder: x = 101 at
        // scale 2 moves to 50, which is 100 physical pixels.
        gtk_window_move(win, position.x / scale(), position.y / scale());
        return {};
    });
}

Status WebWindow::set_maximized(bool maximized) {
    // A request to the window manager, which may act later or not at all, so is_maximized() need
    // not agree at once.
    return with_window([&](GtkWindow* win) { maximized ? gtk_window_maximize(win) : gtk_window_unmaximize(win); });
}

Status WebWindow::set_visible(bool visible) {
    // Hiding keeps the widgets and the page; only destroying ends the window.
    return with_window(
        [&](GtkWindow* win) { visible ? gtk_widget_show(GTK_WIDGET(win)) : gtk_widget_hide(GTK_WIDGET(win)); });
}

Status WebWindow::set_decorated(bool decorated) {
    return with_window([&](GtkWindow* win) { gtk_window_set_decorated(win, decorated); });
}

Status WebWindow::set_fullscreen(bool fullscreen) {
    return with_window([&](GtkWindow* win) { fullscreen ? gtk_window_fullscreen(win) : gtk_window_unfullscreen(win); });
}

Status WebWindow::set_focus() {
    // Besides asking for focus, present() shows a hidden window and restores a minimized one.
    return with_window([](GtkWindow* win) { gtk_window_present(win); });
}

Result<std::vector<Monitor>> WebWindow::available_monitors() const {
    return with_window([](GtkWindow* win) {
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(win));
        std::vector<Monitor> monitors;
        const int count = gdk_display_get_n_monitors(display);
        // Keeps GDK's order, so the numbers in fallback names match those monitor_index() finds
        // for the other two queries.
        for (int i = 0; i < count; ++i) monitors.push_back(to_monitor(gdk_display_get_monitor(display, i), i));
        return monitors;
    });
}

Result<std::optional<Monitor>> WebWindow::current_monitor() const {
    return with_window([](GtkWindow* win) {
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(win));
        if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(win)))
            return described(display, gdk_display_get_monitor_at_window(display, gdk));
        int x = 0;
        int y = 0;
        // Without a GDK window, the monitor is found from the window's top left corner, in the
        // logical coordinates GDK expects, so no scaling here.
        gtk_window_get_position(win, &x, &y);
        return described(display, gdk_display_get_monitor_at_point(display, x, y));
    });
}

Result<std::optional<Monitor>> WebWindow::primary_monitor() const {
    return with_window([](GtkWindow* win) {
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(win));
        GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
        // X servers without a designated primary output (Xvfb, some
        // multi-screen set-ups) report none; the first monitor stands in.
        if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
        // Still null when the display has no monitors, which gives an empty optional.
        return described(display, monitor);
    });
}

}  // namespace tarnwick::host::gtk
