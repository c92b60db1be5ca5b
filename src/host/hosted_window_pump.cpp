// The page pump of every backend's window: events and replies queued from
// any thread in the window's outbox, handed to the document shown in
// batches on the UI thread, replies only to the document that made the
// call. The backend supplies how the UI thread is reached and how a batch
// reaches its web view (post_flush, post_flush_after, deliver_batch).

#include "host/hosted_window.hpp"

#include "core/log.hpp"
#include "host/bridge/protocol.hpp"

#include <chrono>

namespace tarnwick::host {
namespace {

constexpr std::string_view startup_log_target = "tarnwick::host::startup";
constexpr std::string_view pump_log_target = "tarnwick::host::window";

}  // namespace

Status HostedWindow::emit(std::string_view event, json::value payload) { return queue_event(event, payload, m_label); }

Status HostedWindow::emit_from(std::string_view event, json::value payload) {
    if (!m_alive) return closed();
    auto host = m_host.lock();
    if (!host) return fail("the application has ended");
    return host->broadcast(event, payload, m_label);
}

Status HostedWindow::queue_event(std::string_view event, const json::value& payload,
                                 const std::optional<std::string>& source) {
    if (!m_alive) return closed();
    auto queued = m_outbox.push_event(event, source, payload);
    if (!queued) return std::unexpected(queued.error());
    if (*queued) request_flush(true, false);
    return {};
}

void HostedWindow::document_created() {
    ++m_document.id;
    m_document.token.clear();
    m_document.live = false;
    m_document.leaving = false;
    // Part of the start-up trace (host/startup.cpp): the web view has
    // started and the page's answer has begun to arrive.
    if (m_document.id == 1) log::debug(startup_log_target, "window {}: first document committed", m_label);
}

void HostedWindow::document_leaving() {
    if (m_document.leaving) return;
    // What waits was queued for this document; from here on events wait
    // for the next one, which takes them only once it listens.
    if (m_document.live) m_outbox.drop_events("the document they were for is being left");
    m_document.leaving = true;
    m_document.live = false;
}

void HostedWindow::document_stayed() {
    if (!m_document.leaving) return;
    m_document.leaving = false;
    m_document.live = !m_document.token.empty();
    if (!m_document.live) return;
    // What came while it was being left was for it after all (a download,
    // a load that failed before its commit).
    auto host = m_host.lock();
    const bool may_receive = host && host->may_receive_events(url(), m_label);
    if ((may_receive && m_outbox.release_all()) || m_outbox.events_waiting() > 0) request_flush(true, false);
}

void HostedWindow::bridge_ready(std::string_view document_token) {
    m_document.token = std::string(document_token);
    m_document.live = !m_document.leaving;
    // Events that wait go now; held ones wait for a listen.
    if (m_document.live && m_outbox.events_waiting() > 0) request_flush(true, false);
}

void HostedWindow::document_gone() {
    m_document.live = false;
    m_document.token.clear();
}

void HostedWindow::message_from_page(std::string_view page_url, std::string_view document_token,
                                     std::string_view json_text) {
    auto host = m_host.lock();
    if (!host || !m_alive) return;
    if (document_token != m_document.token) {
        // The bridge's first message names the document shown, once it has
        // been committed; anything else comes from a document that is gone
        // (the window has moved on since it was sent).
        if (!m_document.token.empty() || m_document.id == 0 || !bridge::is_document_message(json_text)) {
            log::debug(pump_log_target, "window {}: dropped a message of a document that is no longer shown", m_label);
            return;
        }
        bridge_ready(document_token);
        return;
    }
    if (bridge::is_document_message(json_text)) return;  // said once, and answered by nothing
    Reply reply = [weak = weak_from_this(), document = m_document.id](std::uint64_t id, bool ok,
                                                                      const json::value& value) {
        // Commands may complete on any thread; the reply goes with the
        // page's other messages, in order, and only to the document that
        // made the call.
        auto self = weak.lock();
        if (!self) return;
        const bool owed = self->m_outbox.push_reply(document, id, ok, value);
        // A paced window is asked even when the outbox owes no new flush:
        // one may be waiting for its time, and a reply is not held back.
        if (owed || self->m_pacing) self->request_flush(owed, true);
    };
    host->page_message(shared_from_this(), page_url, json_text, reply);
    // A page that listens to an event gets what was held for it while no
    // page could, after the answer to its listen call (its handler is in
    // place by then).
    if (auto event = listened_event(json_text);
        event && m_document.live && host->may_receive_events(page_url, m_label) && m_outbox.release(*event))
        request_flush(true, false);
}

std::optional<std::string> HostedWindow::listened_event(std::string_view json_text) {
    if (json_text.find("\"listen\"") == std::string_view::npos) return std::nullopt;  // most messages are no listen
    boost::system::error_code ec;
    const auto message = json::parse(json_text, ec);
    if (ec || !message.is_object()) return std::nullopt;
    const auto* kind = message.as_object().if_contains("kind");
    const auto* event = message.as_object().if_contains("event");
    if (!kind || !kind->is_string() || kind->as_string() != "listen" || !event || !event->is_string())
        return std::nullopt;
    return std::string(event->as_string());
}

void HostedWindow::watch_held_events() {
    // Only a backend with a flush timer holds events (has_flush_timer).
    if (!has_flush_timer() || m_expiry_armed || m_outbox.events_held() == 0) return;
    const auto now = bridge::Outbox::Clock::now();
    const auto due = m_outbox.expire(now);
    if (!due) return;
    m_expiry_armed = true;
    post_flush_after(std::chrono::duration_cast<std::chrono::microseconds>(*due - now) + std::chrono::milliseconds(1),
                     [weak = weak_from_this()] {
                         auto self = weak.lock();
                         if (!self) return;
                         self->m_expiry_armed = false;
                         self->watch_held_events();
                     });
}

void HostedWindow::post_flush_after(std::chrono::microseconds /*delay*/, std::function<void()> task) {
    post_flush(std::move(task));
}

void HostedWindow::request_flush(bool owed, bool urgent) {
    post_flush([weak = weak_from_this(), owed, urgent] {
        if (auto self = weak.lock()) self->schedule_flush(owed, urgent);
    });
}

void HostedWindow::schedule_flush(bool owed, bool urgent) {
    if (!m_pacing) {
        if (owed) flush();
        return;
    }
    const auto now = bridge::FlushPacing::Clock::now();
    const auto when = m_pacing->request(owed, urgent, now);
    if (!when) return;
    if (*when <= now) {
        const std::size_t messages = flush();
        m_pacing->flushed(messages, now);
        return;
    }
    if (m_flush_timer_armed) return;
    m_flush_timer_armed = true;
    post_flush_after(std::chrono::duration_cast<std::chrono::microseconds>(*when - now), [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        self->m_flush_timer_armed = false;
        self->schedule_flush(false, false);
    });
}

std::size_t HostedWindow::flush() {
    // A destroyed window takes nothing more: its outbox stays as it is and
    // goes with it.
    if (!m_alive) return 0;
    auto host = m_host.lock();
    const bool events_allowed = m_document.live && host && host->may_receive_events(url(), m_label);
    // Held events need a timer that drops them past their time
    // (has_flush_timer): the other backends drop them at once, with a warn
    // line.
    auto batch = m_outbox.flush(m_document.id, events_allowed, has_flush_timer());
    watch_held_events();
    if (!batch) return 0;
    // The next batch leaves once the page has run this one: a page that
    // falls behind makes events wait in the outbox, which is bounded,
    // rather than in the web view's queue of messages, which is not.
    deliver_batch(std::move(batch->text), m_document.token,
                  [weak = weak_from_this(), messages = batch->messages](bool taken) {
                      auto self = weak.lock();
                      if (!self) return;
                      if (!taken)
                          log::warn(pump_log_target,
                                    "window {}: {} messages for the page were dropped: the document they were for "
                                    "had gone when they arrived",
                                    self->m_label, messages);
                      if (self->m_outbox.delivered()) self->request_flush(true, self->m_outbox.reply_waiting());
                  });
    return batch->messages;
}

}  // namespace tarnwick::host
