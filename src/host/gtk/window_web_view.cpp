// The window's web view: building it with the page bridge, following which
// document it shows, carrying page messages to the host and their replies
// back, delivering events into the page, and the developer tools.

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
    auto installed = install_bridge(content.get(), m_token, [weak = weak_from_this()](std::string_view json_text) {
        if (auto self = weak.lock()) self->page_message(json_text);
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
    m_delivery.emplace(m_view, m_token);
    return {};
}

void WebWindow::connect_web_view_signals() {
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
}

void WebWindow::load_changed(WebKitLoadEvent event) {
    switch (event) {
        case WEBKIT_LOAD_STARTED:
        case WEBKIT_LOAD_REDIRECTED: m_provisional = true; break;
        case WEBKIT_LOAD_COMMITTED: {
            // From here on the view shows the new document. Messages are
            // judged by this URL, not by webkit_web_view_get_uri() alone,
            // which names the target of a load that has only started while
            // the old document still runs.
            m_provisional = false;
            ++m_generation;
            if (m_delivery) m_delivery->document_committed();
            const char* uri = webkit_web_view_get_uri(m_view);
            m_document_uri = uri ? uri : "";
            // Part of the start-up trace (host/startup.cpp): the web process
            // has started and the page's answer has begun to arrive.
            if (m_generation == 1) log::debug(startup_log_target, "window {}: first document committed", m_label);
            break;
        }
        case WEBKIT_LOAD_FINISHED:
            m_provisional = false;
            if (m_generation == 1) log::debug(startup_log_target, "window {}: first document loaded", m_label);
            break;
    }
}

void WebWindow::page_message(std::string_view json_text) {
    auto host = m_host.lock();
    if (!host || !m_alive) return;
    if (!m_page_has_spoken) {
        m_page_has_spoken = true;
        log::debug(startup_log_target, "window {}: first message from the page", m_label);
    }
    std::weak_ptr<WebWindow> weak = weak_from_this();
    WindowHost::Reply reply = [weak, generation = m_generation](std::uint64_t id, bool ok, json::value value) {
        // Commands may complete on any thread; the reply goes with the
        // page's other messages, in order, and only to the document that
        // made the call.
        auto self = weak.lock();
        if (!self) return;
        // Asked for even when the outbox owes no new flush: one may be
        // waiting for its time, and a reply is not held back.
        const bool owed = self->m_outbox.push_reply(generation, id, ok, value);
        self->request_flush(owed, true);
    };
    host->page_message(shared_from_this(), m_document_uri, json_text, reply);
}

void WebWindow::request_flush(bool owed, bool urgent) {
    post_to_ui_first([weak = weak_from_this(), owed, urgent] {
        if (auto self = weak.lock()) self->schedule_flush(owed, urgent);
    });
}

void WebWindow::schedule_flush(bool owed, bool urgent) {
    const auto now = bridge::FlushPacing::Clock::now();
    const auto when = m_pacing.request(owed, urgent, now);
    if (!when) return;
    if (*when <= now) {
        const std::size_t messages = flush();
        m_pacing.flushed(messages, now);
        return;
    }
    if (m_flush_timer_armed) return;
    m_flush_timer_armed = true;
    post_to_ui_first_after(std::chrono::duration_cast<std::chrono::microseconds>(*when - now),
                           [weak = weak_from_this()] {
                               auto self = weak.lock();
                               if (!self) return;
                               self->m_flush_timer_armed = false;
                               self->schedule_flush(false, false);
                           });
}

std::size_t WebWindow::flush() {
    // A destroyed window takes nothing more: its outbox stays as it is and
    // goes with it.
    if (!m_alive) return 0;
    auto host = m_host.lock();
    const bool events_allowed = host && host->may_receive_events(m_document_uri, m_label);
    auto batch = m_outbox.flush(m_generation, events_allowed);
    if (!batch) return 0;
    // The next batch leaves once the page has run this one: a page that
    // falls behind makes events wait in the outbox, which is bounded,
    // rather than in the web view's queue of messages, which is not.
    m_delivery->deliver(std::move(batch->text), [weak = weak_from_this()] {
        auto self = weak.lock();
        if (self && self->m_outbox.delivered()) self->request_flush(true, self->m_outbox.reply_waiting());
    });
    return batch->messages;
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
