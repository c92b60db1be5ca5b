#include "host/gtk/window.hpp"

#include "core/log.hpp"
#include "host/gtk/bridge.hpp"
#include "host/gtk/compat.hpp"
#include "host/gtk/dialogs.hpp"
#include "host/gtk/gobject.hpp"
#include "host/gtk/menu.hpp"
#include "host/gtk/ui_thread.hpp"

#include <chrono>
#include <cmath>
#include <future>

namespace tarnwick::host::gtk {
namespace {

constexpr std::string_view log_target = "tarnwick::host::gtk::window";
// How often a thread waiting for a question box checks that the event loop
// still runs (it never answers once the loop has ended).
constexpr auto ask_poll_interval = std::chrono::milliseconds(200);

Monitor to_monitor(GdkMonitor* monitor, int index) {
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    Monitor out;
    out.name = model && *model ? model : "Monitor " + std::to_string(index + 1);
    out.position = {area.x * scale, area.y * scale};
    out.size = {static_cast<std::uint32_t>(area.width * scale), static_cast<std::uint32_t>(area.height * scale)};
    out.scale_factor = scale;
    return out;
}

int monitor_index(GdkDisplay* display, GdkMonitor* monitor) {
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i)
        if (gdk_display_get_monitor(display, i) == monitor) return i;
    return 0;
}

Result<g_object_ptr<GdkPixbuf>> make_icon(std::span<const std::uint8_t> rgba, std::uint32_t size) {
    const std::size_t expected = static_cast<std::size_t>(size) * size * 4;
    if (size == 0 || rgba.size() != expected)
        return fail("the window icon must be " + std::to_string(size) + "x" + std::to_string(size) + " RGBA (" +
                    std::to_string(expected) + " bytes), got " + std::to_string(rgba.size()) + " bytes");
    GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(size),
                                                  static_cast<int>(size), static_cast<int>(size * 4));
    g_bytes_unref(bytes);  // the pixbuf holds its own reference
    if (!pixbuf) return fail("cannot make the window icon");
    return adopt(pixbuf);
}

}  // namespace

WebWindow::WebWindow(Key, const WindowOptions& options, std::weak_ptr<WindowHost> host)
    : m_label(options.config->label),
      m_token(options.bridge_token),
      m_config(*options.config),
      m_host(std::move(host)) {}

Result<std::shared_ptr<WebWindow>> WebWindow::create(const WindowOptions& options, std::weak_ptr<WindowHost> host) {
    if (!options.config) return fail("no window configuration");
    auto window = std::make_shared<WebWindow>(Key{}, options, std::move(host));
    if (auto built = window->build(options); !built) {
        window->destroy();
        return std::unexpected(built.error());
    }
    return window;
}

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
    if (!options.icon_rgba.empty()) {
        auto icon = make_icon(options.icon_rgba, options.icon_size);
        if (!icon) return std::unexpected(icon.error());
        gtk_window_set_icon(win, icon->get());
    }

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(m_window), box);

    std::weak_ptr<WebWindow> weak = weak_from_this();
    if (options.menu) {
        MenuActions actions{
            .standard = [weak](StandardItem item) {
                if (auto self = weak.lock()) self->perform(item);
            },
            .custom = [weak](const std::string& id) {
                auto self = weak.lock();
                if (!self) return;
                if (auto host = self->m_host.lock()) host->menu_event(self, id);
            },
        };
        m_menu_bar = build_menu_bar(*options.menu, actions);
        gtk_box_pack_start(GTK_BOX(box), m_menu_bar, FALSE, FALSE, 0);
    }

    auto settings = adopt(webkit_settings_new());
    if (!m_config.user_agent.empty())
        webkit_settings_set_user_agent(settings.get(), std::string(m_config.user_agent).c_str());
    // The developer tools are part of every build, release included.
    webkit_settings_set_enable_developer_extras(settings.get(), TRUE);

    auto content = adopt(webkit_user_content_manager_new());
    auto installed = install_bridge(content.get(), m_token, [weak](std::string_view json_text) {
        if (auto self = weak.lock()) self->page_message(json_text);
    });
    if (!installed) return installed;

    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", settings.get(), "user-content-manager",
                                          content.get(), nullptr));
    // The minimum inner size is the web view's: the window cannot be made
    // smaller than its content asks for.
    gtk_widget_set_size_request(GTK_WIDGET(m_view), static_cast<int>(std::lround(m_config.min_width)),
                                static_cast<int>(std::lround(m_config.min_height)));
    gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(m_view), TRUE, TRUE, 0);
    m_devtools.emplace(m_view);

    gtk_widget_show_all(box);
    // The configured inner size is the page's area, below the menu bar
    // (which counts only once shown).
    gtk_window_set_default_size(win, static_cast<int>(std::lround(m_config.width)),
                                static_cast<int>(std::lround(m_config.height)) + chrome_height());

    connect_signals();
    webkit_web_view_load_uri(m_view, options.url.c_str());
    return {};
}

void WebWindow::connect_signals() {
    std::weak_ptr<WebWindow> weak = weak_from_this();

    connect<void(WebKitWebView*, WebKitLoadEvent)>(m_view, "load-changed", [weak](WebKitWebView*, WebKitLoadEvent e) {
        if (auto self = weak.lock()) self->load_changed(e);
    });
    connect<void(WebKitWebView*, GParamSpec*)>(m_view, "notify::uri", [weak](WebKitWebView* view, GParamSpec*) {
        auto self = weak.lock();
        // A same-document navigation (history.pushState, a fragment) keeps
        // the document and its origin; during a provisional load the URI
        // names a document that does not exist yet.
        if (!self || self->m_provisional) return;
        const char* uri = webkit_web_view_get_uri(view);
        self->m_document_uri = uri ? uri : "";
    });

    connect<gboolean(GtkWidget*, GdkEventKey*)>(m_window, "key-press-event", [weak](GtkWidget*, GdkEventKey* e) {
        auto self = weak.lock();
        if (!self || !self->m_devtools || !is_devtools_shortcut(*e)) return gboolean{FALSE};
        self->m_devtools->toggle();
        return gboolean{TRUE};
    });
    connect<gboolean(GtkWidget*, GdkEventWindowState*)>(
        m_window, "window-state-event", [weak](GtkWidget*, GdkEventWindowState* e) {
            if (auto self = weak.lock()) self->m_state = e->new_window_state;
            return FALSE;
        });
    connect<gboolean(GtkWidget*, GdkEventConfigure*)>(m_window, "configure-event", [weak](GtkWidget*,
                                                                                          GdkEventConfigure*) {
        auto self = weak.lock();
        if (!self || self->m_moved_handlers.empty()) return FALSE;
        auto position = self->outer_position();
        if (!position || self->m_last_position == *position) return FALSE;
        self->m_last_position = *position;
        auto handlers = self->m_moved_handlers;  // a handler may add another
        for (auto& handler : handlers) handler(*position);
        return FALSE;
    });
    connect<gboolean(GtkWidget*, GdkEvent*)>(m_window, "delete-event", [weak](GtkWidget*, GdkEvent*) {
        if (auto self = weak.lock()) {
            auto handlers = self->m_close_handlers;
            for (auto& handler : handlers) handler();
        }
        return FALSE;  // go on and close
    });
    connect<void(GtkWidget*)>(m_window, "destroy", [weak](GtkWidget*) {
        if (auto self = weak.lock()) self->window_destroyed();
    });
}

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

void WebWindow::destroy() {
    if (m_window) gtk_widget_destroy(m_window);
}

void WebWindow::window_destroyed() {
    auto keep = shared_from_this();  // the host drops its reference below
    m_alive = false;
    m_window = nullptr;
    m_menu_bar = nullptr;
    m_view = nullptr;
    m_devtools.reset();
    m_moved_handlers.clear();
    m_close_handlers.clear();
    if (auto host = m_host.lock()) host->window_destroyed(*this);
}

void WebWindow::load_changed(WebKitLoadEvent event) {
    switch (event) {
        case WEBKIT_LOAD_STARTED:
        case WEBKIT_LOAD_REDIRECTED:
            m_provisional = true;
            break;
        case WEBKIT_LOAD_COMMITTED: {
            // From here on the view shows the new document. Messages are
            // judged by this URL, not by webkit_web_view_get_uri() alone,
            // which names the target of a load that has only started while
            // the old document still runs.
            m_provisional = false;
            ++m_generation;
            const char* uri = webkit_web_view_get_uri(m_view);
            m_document_uri = uri ? uri : "";
            break;
        }
        case WEBKIT_LOAD_FINISHED:
            m_provisional = false;
            break;
    }
}

void WebWindow::page_message(std::string_view json_text) {
    auto host = m_host.lock();
    if (!host || !m_alive) return;
    std::weak_ptr<WebWindow> weak = weak_from_this();
    WindowHost::Reply reply = [weak, generation = m_generation](std::uint64_t id, bool ok, json::value value) {
        // Commands may complete on any thread; the page is touched only on
        // the UI thread.
        post_to_ui([weak, generation, id, ok, value = std::move(value)] {
            if (auto self = weak.lock()) self->complete_call(generation, id, ok, value);
        });
    };
    host->page_message(shared_from_this(), m_document_uri, json_text, reply);
}

void WebWindow::complete_call(std::uint64_t generation, std::uint64_t id, bool ok, const json::value& value) {
    // A reply to a document that has since been replaced would reach
    // whatever page is shown now.
    if (!m_alive || generation != m_generation) return;
    compat::evaluate_script(m_view, reply_script(m_token, id, ok, value));
}

void WebWindow::deliver_event(const std::string& event, const json::value& payload,
                              const std::optional<std::string>& source) {
    if (!m_alive) return;
    auto host = m_host.lock();
    if (!host || !host->may_receive_events(m_document_uri, m_label)) {
        log::debug(log_target, "event {} not delivered to window {}: its page may not receive events", event,
                   m_label);
        return;
    }
    compat::evaluate_script(m_view, event_script(m_token, event, source, payload));
}

Status WebWindow::alive() const {
    if (!m_alive) return fail("window `" + m_label + "` is closed");
    return {};
}

Status WebWindow::emit(std::string_view event, json::value payload) {
    if (auto ok = alive(); !ok) return ok;
    post_to_ui([weak = weak_from_this(), event = std::string(event), payload = std::move(payload), label = m_label] {
        if (auto self = weak.lock()) self->deliver_event(event, payload, label);
    });
    return {};
}

Status WebWindow::emit_from(std::string_view event, json::value payload) {
    if (auto ok = alive(); !ok) return ok;
    auto host = m_host.lock();
    if (!host) return fail("the application has ended");
    host->broadcast(std::string(event), std::move(payload), m_label);
    return {};
}

Result<Answer> WebWindow::ask(std::string title, std::string text) {
    if (auto ok = alive(); !ok) return std::unexpected(ok.error());
    auto host = m_host.lock();
    if (!host) return fail("the application has ended");
    if (host->is_ui_thread()) {
        // A posted task could not run while this thread waits for it.
        if (!m_window) return fail("window `" + m_label + "` is closed");
        return ask_yes_no_now(GTK_WINDOW(m_window), title, text);
    }

    auto answer = std::make_shared<std::promise<Result<Answer>>>();
    auto future = answer->get_future();
    post_to_ui([weak = weak_from_this(), answer, title = std::move(title), text = std::move(text)] {
        auto self = weak.lock();
        if (!self || !self->m_alive) {
            answer->set_value(fail("the window closed before the question could be asked"));
            return;
        }
        ask_yes_no(GTK_WINDOW(self->m_window), title, text, [answer](Answer a) { answer->set_value(a); });
    });
    while (future.wait_for(ask_poll_interval) != std::future_status::ready) {
        if (!host->is_running()) return fail("the application ended before the question was answered");
    }
    return future.get();
}

Result<std::string> WebWindow::title() const {
    if (auto ok = alive(); !ok) return std::unexpected(ok.error());
    const char* t = gtk_window_get_title(GTK_WINDOW(m_window));
    return std::string(t ? t : "");
}

Status WebWindow::set_title(std::string_view title) {
    if (auto ok = alive(); !ok) return ok;
    gtk_window_set_title(GTK_WINDOW(m_window), std::string(title).c_str());
    return {};
}

std::string WebWindow::url() const { return m_document_uri; }

Result<bool> WebWindow::is_devtools_open() const {
    if (auto ok = alive(); !ok) return std::unexpected(ok.error());
    return m_devtools->is_open();
}

Status WebWindow::open_devtools() {
    if (auto ok = alive(); !ok) return ok;
    m_devtools->open();
    return {};
}

Status WebWindow::close_devtools() {
    if (auto ok = alive(); !ok) return ok;
    m_devtools->close();
    return {};
}

void WebWindow::perform(StandardItem item) {
    if (!m_alive) return;
    switch (item) {
        case StandardItem::close_window:
            gtk_window_close(GTK_WINDOW(m_window));  // as the title bar's button: close handlers run
            break;
        case StandardItem::quit:
            if (auto host = m_host.lock()) host->quit(0);
            break;
        case StandardItem::cut:
            webkit_web_view_execute_editing_command(m_view, WEBKIT_EDITING_COMMAND_CUT);
            break;
        case StandardItem::copy:
            webkit_web_view_execute_editing_command(m_view, WEBKIT_EDITING_COMMAND_COPY);
            break;
        case StandardItem::paste:
            webkit_web_view_execute_editing_command(m_view, WEBKIT_EDITING_COMMAND_PASTE);
            break;
        case StandardItem::minimize:
            gtk_window_iconify(GTK_WINDOW(m_window));
            break;
        case StandardItem::separator:
            break;
    }
}

int WebWindow::chrome_height() const {
    if (!m_menu_bar || !gtk_widget_get_visible(m_menu_bar)) return 0;
    if (gtk_widget_get_realized(m_menu_bar)) return gtk_widget_get_allocated_height(m_menu_bar);
    int minimum = 0;
    int natural = 0;
    gtk_widget_get_preferred_height(m_menu_bar, &minimum, &natural);
    return natural;
}

Status WebWindow::positions_available() const {
    // Wayland gives clients no global coordinates: GTK would answer 0,0
    // and ignore moves.
    if (compat::is_wayland(gtk_widget_get_display(m_window))) return fail("window positions are not available on Wayland");
    return {};
}

int WebWindow::scale() const { return m_window ? gtk_widget_get_scale_factor(m_window) : 1; }

Result<PhysicalSize> WebWindow::inner_size() const {
    if (auto ok = alive(); !ok) return std::unexpected(ok.error());
    int width = 0;
    int height = 0;
    gtk_window_get_size(GTK_WINDOW(m_window), &width, &height);
    height = std::max(0, height - chrome_height());
    return PhysicalSize{static_cast<std::uint32_t>(width * scale()), static_cast<std::uint32_t>(height * scale())};
}

Result<PhysicalSize> WebWindow::outer_size() const {
    if (auto ok = alive(); !ok) return std::unexpected(ok.error());
    if (GdkWindow* gdk = gtk_widget_get_window(m_window)) {
        GdkRectangle frame{};
        gdk_window_get_frame_extents(gdk, &frame);
        return PhysicalSize{static_cast<std::uint32_t>(frame.width * scale()),
                            static_cast<std::uint32_t>(frame.height * scale())};
    }
    int width = 0;
    int height = 0;
    gtk_window_get_size(GTK_WINDOW(m_window), &width, &height);
    return PhysicalSize{static_cast<std::uint32_t>(width * scale()), static_cast<std::uint32_t>(height * scale())};
}

Result<PhysicalPosition> WebWindow::inner_position() const {
    if (auto ok = alive(); !ok) return std::unexpected(ok.error());
    GdkWindow* gdk = gtk_widget_get_window(m_window);
    if (!gdk) return outer_position();
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    return PhysicalPosition{x * scale(), (y + chrome_height()) * scale()};
}

Result<PhysicalPosition> WebWindow::outer_position() const {
    if (auto ok = alive(); !ok) return std::unexpected(ok.error());
    if (auto ok = positions_available(); !ok) return std::unexpected(ok.error());
    if (GdkWindow* gdk = gtk_widget_get_window(m_window)) {
        GdkRectangle frame{};
        gdk_window_get_frame_extents(gdk, &frame);
        return PhysicalPosition{frame.x * scale(), frame.y * scale()};
    }
    int x = 0;
    int y = 0;
    gtk_window_get_position(GTK_WINDOW(m_window), &x, &y);
    return PhysicalPosition{x * scale(), y * scale()};
}

Result<double> WebWindow::scale_factor() const {
    if (auto ok = alive(); !ok) return std::unexpected(ok.error());
    return static_cast<double>(scale());
}

Result<bool> WebWindow::is_maximized() const {
    if (auto ok = alive(); !ok) return std::unexpected(ok.error());
    return gtk_window_is_maximized(GTK_WINDOW(m_window)) != FALSE;
}

Result<bool> WebWindow::is_minimized() const {
    if (auto ok = alive(); !ok) return std::unexpected(ok.error());
    return (m_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

Result<bool> WebWindow::is_visible() const {
    if (auto ok = alive(); !ok) return std::unexpected(ok.error());
    return gtk_widget_get_visible(m_window) != FALSE;
}

Result<bool> WebWindow::is_decorated() const {
    if (auto ok = alive(); !ok) return std::unexpected(ok.error());
    return gtk_window_get_decorated(GTK_WINDOW(m_window)) != FALSE;
}

Result<bool> WebWindow::is_fullscreen() const {
    if (auto ok = alive(); !ok) return std::unexpected(ok.error());
    return (m_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

Result<bool> WebWindow::is_focused() const {
    if (auto ok = alive(); !ok) return std::unexpected(ok.error());
    return gtk_window_is_active(GTK_WINDOW(m_window)) != FALSE;
}

Result<bool> WebWindow::is_resizable() const {
    if (auto ok = alive(); !ok) return std::unexpected(ok.error());
    return gtk_window_get_resizable(GTK_WINDOW(m_window)) != FALSE;
}

Status WebWindow::set_inner_size(LogicalSize size) {
    if (auto ok = alive(); !ok) return ok;
    if (!(size.width > 0) || !(size.height > 0)) return fail("a window size must be positive");
    gtk_window_resize(GTK_WINDOW(m_window), static_cast<int>(std::lround(size.width)),
                      static_cast<int>(std::lround(size.height)) + chrome_height());
    return {};
}

Status WebWindow::set_outer_position(PhysicalPosition position) {
    if (auto ok = alive(); !ok) return ok;
    if (auto ok = positions_available(); !ok) return ok;
    gtk_window_move(GTK_WINDOW(m_window), position.x / scale(), position.y / scale());
    return {};
}

Status WebWindow::set_maximized(bool maximized) {
    if (auto ok = alive(); !ok) return ok;
    maximized ? gtk_window_maximize(GTK_WINDOW(m_window)) : gtk_window_unmaximize(GTK_WINDOW(m_window));
    return {};
}

Status WebWindow::set_visible(bool visible) {
    if (auto ok = alive(); !ok) return ok;
    visible ? gtk_widget_show(m_window) : gtk_widget_hide(m_window);
    return {};
}

Status WebWindow::set_decorated(bool decorated) {
    if (auto ok = alive(); !ok) return ok;
    gtk_window_set_decorated(GTK_WINDOW(m_window), decorated);
    return {};
}

Status WebWindow::set_fullscreen(bool fullscreen) {
    if (auto ok = alive(); !ok) return ok;
    fullscreen ? gtk_window_fullscreen(GTK_WINDOW(m_window)) : gtk_window_unfullscreen(GTK_WINDOW(m_window));
    return {};
}

Status WebWindow::set_focus() {
    if (auto ok = alive(); !ok) return ok;
    gtk_window_present(GTK_WINDOW(m_window));
    return {};
}

Result<std::vector<Monitor>> WebWindow::available_monitors() const {
    if (auto ok = alive(); !ok) return std::unexpected(ok.error());
    GdkDisplay* display = gtk_widget_get_display(m_window);
    std::vector<Monitor> monitors;
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) monitors.push_back(to_monitor(gdk_display_get_monitor(display, i), i));
    return monitors;
}

Result<std::optional<Monitor>> WebWindow::current_monitor() const {
    if (auto ok = alive(); !ok) return std::unexpected(ok.error());
    GdkDisplay* display = gtk_widget_get_display(m_window);
    GdkMonitor* monitor = nullptr;
    if (GdkWindow* gdk = gtk_widget_get_window(m_window)) {
        monitor = gdk_display_get_monitor_at_window(display, gdk);
    } else {
        int x = 0;
        int y = 0;
        gtk_window_get_position(GTK_WINDOW(m_window), &x, &y);
        monitor = gdk_display_get_monitor_at_point(display, x, y);
    }
    if (!monitor) return std::optional<Monitor>{};
    return std::optional<Monitor>(to_monitor(monitor, monitor_index(display, monitor)));
}

Result<std::optional<Monitor>> WebWindow::primary_monitor() const {
    if (auto ok = alive(); !ok) return std::unexpected(ok.error());
    GdkDisplay* display = gtk_widget_get_display(m_window);
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // X servers without a designated primary output (Xvfb, some
    // multi-screen set-ups) report none; the first monitor stands in.
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return std::optional<Monitor>{};
    return std::optional<Monitor>(to_monitor(monitor, monitor_index(display, monitor)));
}

void WebWindow::on_moved(std::function<void(PhysicalPosition)> handler) {
    m_moved_handlers.push_back(std::move(handler));
}

void WebWindow::on_close_requested(std::function<void()> handler) { m_close_handlers.push_back(std::move(handler)); }

}  // namespace tarnwick::host::gtk
