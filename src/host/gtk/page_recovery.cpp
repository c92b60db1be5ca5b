/*
 * Signals from WebKit and GLib's network monitor, and the user's reload gestures, become calls on
 * m_policy stamped with the current time. The policy answers through the PageActions overrides
 * near the end, which load pages, show the error page or the notice, and keep one timer. attach()
 * builds the object and then connects it, because the handlers need a weak pointer that exists
 * only once a shared_ptr owns the object. Handlers check m_view before they act, so detach()
 * silences them. m_failed_this_load ties the signals of one load together, so that the finish
 * WebKit reports after a failure is not passed on as a success.
 */
#include "host/gtk/page_recovery.hpp"

#include "host/gtk/gobject.hpp"

#include <string>

namespace tarnwick::host::gtk {
namespace {

using recovery::Clock;
using recovery::FailureKind;

std::string termination_reason(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED: return "the web process crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "the web process went over its memory limit";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "the web process was ended by the program";
    }
    // Reached for a value outside the three above, such as one a newer WebKit adds, so the policy
    // still gets a readable reason.
    return "the web process ended";
}

// WebKit's load errors, in the policy's kinds. A load that another one
// replaced (a new load, our error page, a download) failed for nobody.
FailureKind kind_of(const GError* error) {
    // These must be tested first: WEBKIT_NETWORK_ERROR_CANCELLED belongs to the network domain, so
    // the next test would call a cancelled load unreachable.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
        g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
        return FailureKind::cancelled;
    // Whole domains count here: a host name that does not resolve (G_RESOLVER_ERROR) and a refused
    // connection (G_IO_ERROR) both become unreachable.
    if (error->domain == WEBKIT_NETWORK_ERROR || error->domain == G_IO_ERROR || error->domain == G_RESOLVER_ERROR)
        return FailureKind::unreachable;
    // Bad certificates have a signal of their own in connect_signals(); a TLS error that arrives
    // as a plain load failure gets the same kind here.
    if (error->domain == G_TLS_ERROR) return FailureKind::tls;
    return FailureKind::other;
}

// Owned by the timer source. The weak pointer means that a waiting timer neither keeps the object
// alive nor reaches it once it is gone.
struct TimerData {
    std::weak_ptr<PageRecoveryView> view;
};

}  // namespace

// Connecting has to wait until make_shared returns: inside the constructor weak_from_this() is
// still empty, and handlers made from it would never act.
std::shared_ptr<PageRecoveryView> PageRecoveryView::attach(WebKitWebView* view, GtkBox* box,
                                                           recovery::RecoverySettings settings) {
    auto made = std::make_shared<PageRecoveryView>(Key{}, view, box, std::move(settings));
    made->connect_signals();
    return made;
}

// The view must already be packed in box, because its child position is read below to place the
// notice.
PageRecoveryView::PageRecoveryView(Key, WebKitWebView* view, GtkBox* box, recovery::RecoverySettings settings)
    : m_view(view), m_policy(std::move(settings), *this) {
    // The notice: hidden until the page keeps stopping; the window's
    // show_all leaves it so.
    m_notice = gtk_info_bar_new();
    gtk_info_bar_set_message_type(GTK_INFO_BAR(m_notice), GTK_MESSAGE_ERROR);
    m_reload_button = gtk_info_bar_add_button(GTK_INFO_BAR(m_notice), "_Reload", GTK_RESPONSE_ACCEPT);
    GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    m_notice_message = gtk_label_new(nullptr);
    m_notice_detail = gtk_label_new(nullptr);
    for (GtkWidget* label : {m_notice_message, m_notice_detail}) {
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        gtk_label_set_selectable(GTK_LABEL(label), TRUE);
        gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
        gtk_box_pack_start(GTK_BOX(texts), label, FALSE, FALSE, 0);
    }
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(m_notice))), texts);
    // The contents are shown now, since no-show-all on the bar also keeps a later show_all from
    // reaching them. show_notice() then only has to show the bar itself.
    gtk_widget_show_all(texts);
    gtk_widget_show(m_reload_button);
    gtk_widget_set_no_show_all(m_notice, TRUE);
    gtk_box_pack_start(box, m_notice, FALSE, FALSE, 0);
    int position = 0;
    // Moving the notice to the view's own index pushes the view down by one. With a menu bar at 0
    // and the view at 1, the notice is packed at 2 and moved to 1, and the view ends at 2.
    gtk_container_child_get(GTK_CONTAINER(box), GTK_WIDGET(view), "position", &position, nullptr);
    gtk_box_reorder_child(box, m_notice, position);
}

PageRecoveryView::~PageRecoveryView() { detach(); }

// May run twice, from the window and then from the destructor: the ids are zeroed, so the second
// run finds nothing to undo. The network monitor is shared by the whole process and outlives this
// object, so its handler is disconnected by hand; those on the view and the notice go with their
// widgets.
void PageRecoveryView::detach() {
    cancel_timer();
    if (m_network_handler != 0) {
        g_signal_handler_disconnect(g_network_monitor_get_default(), m_network_handler);
        m_network_handler = 0;
    }
    m_view = nullptr;
    m_notice = nullptr;
}

void PageRecoveryView::connect_signals() {
    // A shared pointer captured by the network handler would keep this object alive as long as the
    // monitor, and the destructor that disconnects that handler would not run.
    std::weak_ptr<PageRecoveryView> weak = weak_from_this();
    connect<void(WebKitWebView*, WebKitWebProcessTerminationReason)>(
        m_view, "web-process-terminated", [weak](WebKitWebView*, WebKitWebProcessTerminationReason reason) {
            if (auto self = weak.lock(); self && self->m_view)
                self->m_policy.process_terminated(termination_reason(reason), Clock::now());
        });
    connect<void(WebKitWebView*, WebKitLoadEvent)>(m_view, "load-changed", [weak](WebKitWebView*, WebKitLoadEvent e) {
        if (auto self = weak.lock(); self && self->m_view) self->load_changed(e);
    });
    connect<gboolean(WebKitWebView*, WebKitLoadEvent, gchar*, GError*)>(
        m_view, "load-failed", [weak](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error) {
            auto self = weak.lock();
            // After detach() the failure is left to WebKit's default handling.
            if (!self || !self->m_view) return gboolean{FALSE};
            self->load_failed(uri, error);
            return gboolean{TRUE};  // WebKit's own error text is not shown
        });
    connect<gboolean(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags)>(
        m_view, "load-failed-with-tls-errors",
        [weak](WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags) {
            auto self = weak.lock();
            if (!self || !self->m_view) return gboolean{FALSE};
            // There is no GError here for load_failed() to sort, so this handler sets the flag and
            // the kind itself. Returning TRUE keeps WebKit from emitting load-failed for the same
            // load, which would report it to the policy twice.
            self->m_failed_this_load = true;
            self->m_policy.load_failed(
                {.kind = FailureKind::tls, .url = uri ? uri : "", .detail = "The server's certificate is not valid"},
                Clock::now());
            return gboolean{TRUE};
        });
    connect<void(WebKitWebView*, GParamSpec*)>(m_view, "notify::estimated-load-progress",
                                               [weak](WebKitWebView*, GParamSpec*) {
                                                   if (auto self = weak.lock(); self && self->m_view)
                                                       self->m_policy.load_progressed(Clock::now());
                                               });
    connect<void(GtkInfoBar*, gint)>(m_notice, "response", [weak](GtkInfoBar*, gint) {
        if (auto self = weak.lock(); self && self->m_view) self->user_reload();
    });
    m_network_handler = connect<void(GNetworkMonitor*, gboolean)>(
        g_network_monitor_get_default(), "network-changed", [weak](GNetworkMonitor*, gboolean available) {
            // The signal also comes when the network goes away; that change is not passed on.
            if (auto self = weak.lock(); self && self->m_view && available)
                self->m_policy.network_available(Clock::now());
        });
}

bool PageRecoveryView::is_error_page(const char* uri) const {
    return uri != nullptr && std::string_view(uri) == recovery::error_page_url;
}

void PageRecoveryView::load_changed(WebKitLoadEvent event) {
    const char* uri = webkit_web_view_get_uri(m_view);
    // The error page is loaded through this same view. Without this test its start and finish
    // would be reported to the policy as a successful load.
    if (is_error_page(uri)) return;
    const std::string url = uri ? uri : "";
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            // Left set from the load before, the flag would hide this load's finish.
            m_failed_this_load = false;
            m_policy.load_started(url, Clock::now());
            break;
        case WEBKIT_LOAD_REDIRECTED: m_policy.load_progressed(Clock::now()); break;
        case WEBKIT_LOAD_COMMITTED: {
            // An HTTP error status on the main document is a failed load,
            // though WebKit shows the server's page for it.
            WebKitWebResource* resource = webkit_web_view_get_main_resource(m_view);
            WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
            // Without a response, or for a scheme that has no HTTP status, this is 0 and the load
            // counts as committed. A 404 or a 503 is reported as a failure instead, and
            // load_committed() is not called for it.
            const guint status = response ? webkit_uri_response_get_status_code(response) : 0;
            if (status >= 400) {
                m_failed_this_load = true;
                m_policy.load_failed({.kind = FailureKind::http_status,
                                      .url = url,
                                      .detail = "HTTP status " + std::to_string(status),
                                      .http_status = static_cast<int>(status)},
                                     Clock::now());
                break;
            }
            m_policy.load_committed(url, Clock::now());
            break;
        }
        case WEBKIT_LOAD_FINISHED:
            // After load-failed WebKit still says the load finished.
            if (!m_failed_this_load) m_policy.load_finished(Clock::now());
            break;
    }
}

void PageRecoveryView::load_failed(const char* uri, GError* error) {
    if (is_error_page(uri)) return;
    const FailureKind kind = kind_of(error);
    // A cancelled load does not set the flag, so a WEBKIT_LOAD_FINISHED that follows is still
    // passed to the policy.
    if (kind != FailureKind::cancelled) m_failed_this_load = true;
    m_policy.load_failed({.kind = kind, .url = uri ? uri : "", .detail = error->message ? error->message : ""},
                         Clock::now());
}

void PageRecoveryView::user_reload() {
    if (m_view) m_policy.user_reload(Clock::now());
}

bool PageRecoveryView::is_reload_shortcut(const GdkEventKey& event) {
    // The mask drops Caps Lock and Num Lock, so F5 works with either on, and lowering the key
    // value lets Ctrl+R match when Caps Lock makes it an upper-case R. Ctrl+Shift+R does not
    // match, because mods then holds Shift as well.
    const auto mods = static_cast<GdkModifierType>(event.state & gtk_accelerator_get_default_mod_mask());
    if (event.keyval == GDK_KEY_F5 && mods == 0) return true;
    return mods == GDK_CONTROL_MASK && gdk_keyval_to_lower(event.keyval) == GDK_KEY_r;
}

void PageRecoveryView::load(const std::string& url) {
    if (m_view) webkit_web_view_load_uri(m_view, url.c_str());
}

// The address given with the HTML becomes the view's URI, and by it is_error_page() recognises the
// events of this page.
void PageRecoveryView::show_error_page(const std::string& html) {
    // A document of no origin: the page bridge answers nothing there.
    if (m_view) webkit_web_view_load_html(m_view, html.c_str(), std::string(recovery::error_page_url).c_str());
}

void PageRecoveryView::show_notice(const recovery::Notice& notice) {
    if (!m_notice) return;
    gtk_label_set_text(GTK_LABEL(m_notice_message), notice.message.c_str());
    gtk_label_set_text(GTK_LABEL(m_notice_detail), notice.detail.c_str());
    // Without a detail the label would leave a blank row; a later notice that has one shows it
    // again.
    gtk_widget_set_visible(m_notice_detail, !notice.detail.empty());
    gtk_widget_show(m_notice);
    // Return or Space presses the button: the page below is gone.
    gtk_widget_grab_focus(m_reload_button);
}

void PageRecoveryView::hide_notice() {
    if (m_notice) gtk_widget_hide(m_notice);
}

// At most one timer is pending, as a new one replaces the old. The destroy function frees the
// TimerData both when the source has fired and when it is removed early.
void PageRecoveryView::set_timer(std::chrono::milliseconds delay) {
    cancel_timer();
    m_timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
        [](gpointer data) -> gboolean {
            auto self = static_cast<TimerData*>(data)->view.lock();
            if (!self) return G_SOURCE_REMOVE;
            // If the old id stayed, a later cancel_timer() would try to remove a source that no
            // longer exists.
            self->m_timer = 0;  // this source ends now; set_timer may make the next
            if (self->m_view) self->m_policy.on_timer(Clock::now());
            return G_SOURCE_REMOVE;
        },
        new TimerData{weak_from_this()}, [](gpointer data) { delete static_cast<TimerData*>(data); });
}

void PageRecoveryView::cancel_timer() {
    if (m_timer != 0) g_source_remove(std::exchange(m_timer, 0));
}

}  // namespace tarnwick::host::gtk
