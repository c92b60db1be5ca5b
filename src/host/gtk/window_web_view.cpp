// The window's web view: building it with the page bridge, following which
// document it shows, carrying page messages to the host, handing the page
// its batches of replies and events, and the developer tools.

#include "host/gtk/window.hpp"

#include "core/log.hpp"
#include "host/bridge/protocol.hpp"
#include "host/gtk/bridge.hpp"
#include "host/gtk/compat.hpp"
#include "host/gtk/gobject.hpp"
#include "host/gtk/ui_thread.hpp"

#include <cmath>

namespace tarnwick::host::gtk {
namespace {

constexpr std::string_view startup_log_target = "tarnwick::host::startup";

}  // namespace

Status WebWindow::build_web_view(GtkBox* box) {
    auto settings = adopt(webkit_settings_new());
    if (!m_config.user_agent.empty())
        webkit_settings_set_user_agent(settings.get(), std::string(m_config.user_agent).c_str());
    // The developer tools are part of every build, release included.
    webkit_settings_set_enable_developer_extras(settings.get(), TRUE);

    auto content = adopt(webkit_user_content_manager_new());
    auto installed = install_bridge(content.get(), m_token,
                                    [weak = weak_self()](std::string_view document_token, std::string_view json_text) {
                                        if (auto self = weak.lock()) self->page_message(document_token, json_text);
                                    });
    if (!installed) return installed;

    m_view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", settings.get(), "user-content-manager", content.get(), nullptr));
    // The minimum inner size is the web view's: the window cannot be made
    // smaller than its content asks for.
    gtk_widget_set_size_request(GTK_WIDGET(m_view), static_cast<int>(std::lround(m_config.min_width)),
                                static_cast<int>(std::lround(m_config.min_height)));
    gtk_box_pack_start(box, GTK_WIDGET(m_view), TRUE, TRUE, 0);
    m_devtools.emplace(m_view);
    // Only the pages that may use the bridge may save files.
    m_downloads.emplace(
        m_view, [this] { return m_document_uri; },
        [this](std::string_view page_url) {
            auto host = m_host.lock();
            return host && host->may_receive_events(page_url, m_label);
        });
    m_delivery.emplace(m_view);
    return {};
}

void WebWindow::connect_web_view_signals() {
    std::weak_ptr<WebWindow> weak = weak_self();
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
}

void WebWindow::load_changed(WebKitLoadEvent event) {
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            // The document shown is being left: nothing more is queued for
            // it, and what waits for it goes nowhere else.
            m_provisional = true;
            document_leaving();
            break;
        case WEBKIT_LOAD_REDIRECTED: m_provisional = true; break;
        case WEBKIT_LOAD_COMMITTED: {
            // From here on the view shows the new document. Messages are
            // judged by this URL, not by webkit_web_view_get_uri() alone,
            // which names the target of a load that has only started while
            // the old document still runs.
            m_provisional = false;
            if (m_delivery) m_delivery->document_committed();
            const char* uri = webkit_web_view_get_uri(m_view);
            m_document_uri = uri ? uri : "";
            document_created();
            break;
        }
        case WEBKIT_LOAD_FINISHED:
            // A load that ends without its commit (it failed, was stopped
            // or became a download) has left the document as it was.
            if (m_provisional) document_stayed();
            m_provisional = false;
            if (document().id == 1) log::debug(startup_log_target, "window {}: first document loaded", m_label);
            break;
    }
}

void WebWindow::page_message(std::string_view document_token, std::string_view json_text) {
    if (!m_alive) return;
    if (!m_page_has_spoken) {
        m_page_has_spoken = true;
        log::debug(startup_log_target, "window {}: first message from the page", m_label);
    }
    message_from_page(m_document_uri, document_token, json_text);
}

void WebWindow::post_flush(std::function<void()> task) { post_to_ui_first(std::move(task)); }

void WebWindow::post_flush_after(std::chrono::microseconds delay, std::function<void()> task) {
    post_to_ui_first_after(delay, std::move(task));
}

void WebWindow::deliver_batch(std::string text, const std::string& document_token, std::function<void(bool)> done) {
    if (!m_delivery) {
        done(false);
        return;
    }
    m_delivery->deliver(std::move(text), document_token, std::move(done));
}

std::string WebWindow::url() const { return m_document_uri; }

Result<bool> WebWindow::is_devtools_open() const {
    return with_window([this](GtkWindow*) { return m_devtools->is_open(); });
}

Status WebWindow::open_devtools() {
    return with_window([this](GtkWindow*) { m_devtools->open(); });
}

Status WebWindow::close_devtools() {
    return with_window([this](GtkWindow*) { m_devtools->close(); });
}

}  // namespace tarnwick::host::gtk
