/*
 * Passes what the web view, the window's timer and the network watch report to the recovery
 * policy, stamped with the current time, and carries out what the policy asks through the window.
 * The policy calls back into the same object (load, show_error_page, set_timer and the rest), so
 * an event can lead to an action before its handler returns. The error page is itself a
 * navigation, so its start and completion are recognised and kept from the policy. A null m_target
 * marks the object as detached and turns the later events and actions into nothing.
 */
#include "host/win32/page_recovery.hpp"

#include "core/log.hpp"

namespace tarnwick::host::win32 {
namespace {

using namespace wv2;
using recovery::Clock;
using recovery::FailureKind;

constexpr std::string_view log_target = "tarnwick::host::win32::page_recovery";

// A status not named here counts as other, even where words_of has a sentence of its own for it:
// REDIRECT_FAILED gives other with the detail "A redirect failed".
FailureKind kind_of(COREWEBVIEW2_WEB_ERROR_STATUS status) {
    switch (status) {
        case COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED: return FailureKind::cancelled;
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID: return FailureKind::tls;
        case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
        case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
        case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
        case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED: return FailureKind::unreachable;
        default: return FailureKind::other;
    }
}

// A status without a sentence keeps its number in the text, so that the cause can still be told
// from the error page or a log.
std::string words_of(COREWEBVIEW2_WEB_ERROR_STATUS status) {
    switch (status) {
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
            return "The server's certificate is for another name";
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED: return "The server's certificate has expired";
        case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
            return "The client certificate has errors";
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED: return "The server's certificate was revoked";
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID: return "The server's certificate is not valid";
        case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE: return "The server cannot be reached";
        case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT: return "The connection timed out";
        case COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE:
            return "The server's answer was not valid";
        case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED: return "The connection was aborted";
        case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET: return "The connection was reset";
        case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED: return "The network connection was lost";
        case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT: return "Could not connect";
        case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED: return "The server's name could not be resolved";
        case COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED: return "A redirect failed";
        // The runtime reports an HTTP error status on the main document
        // this way too.
        default: return "The page did not load (web error status " + std::to_string(static_cast<int>(status)) + ")";
    }
}

}  // namespace

recovery::LoadFailure load_failure(COREWEBVIEW2_WEB_ERROR_STATUS status, std::string url) {
    return {.kind = kind_of(status), .url = std::move(url), .detail = words_of(status)};
}

std::shared_ptr<PageRecoveryView> PageRecoveryView::attach(RecoveryTarget& target,
                                                           recovery::RecoverySettings settings) {
    // The object must belong to a shared_ptr before the watch starts, because the callback holds a
    // weak_ptr to it.
    auto made = std::make_shared<PageRecoveryView>(Key{}, target, std::move(settings));
    // The view owns the watch and the watch owns this callback: a shared_ptr here would be a cycle
    // that keeps both alive. An event that comes after the view is gone finds the weak_ptr
    // expired.
    auto watch = NetworkWatch::start([weak = std::weak_ptr<PageRecoveryView>(made)] {
        if (auto self = weak.lock()) self->network_available();
    });
    if (watch)
        made->m_network = std::move(*watch);
    else
        log::info(log_target, "the page is tried again on its timer alone: {}", watch.error().chain());
    return made;
}

// m_target is declared before m_policy and so is set first. The members declared after m_policy do
// not exist yet while the policy is constructed with *this.
PageRecoveryView::PageRecoveryView(Key, RecoveryTarget& target, recovery::RecoverySettings settings)
    : m_target(&target), m_policy(std::move(settings), *this) {}

// Unless detach() has run already, the target must still be alive here, since its timer window is
// asked for.
PageRecoveryView::~PageRecoveryView() { detach(); }

void PageRecoveryView::detach() {
    // Comes before m_target is cleared, as cancel_timer needs the window. A second detach() finds
    // nothing left to do.
    cancel_timer();
    m_network.reset();
    m_target = nullptr;
}

void PageRecoveryView::navigation_starting(std::string_view url, std::uint64_t id) {
    if (!m_target) return;
    // The flag is used up by the first navigation that starts after show_error_page. The id kept
    // here lets navigation_completed pass over the same navigation, and m_loading_url stays that
    // of the page that failed.
    if (m_error_page_asked || url == recovery::error_page_url) {
        m_error_page_asked = false;
        m_error_page_navigation = id;
        return;
    }
    // Kept for a failed completion, which is reported to the policy with this URL and not with
    // source.
    m_loading_url = std::string(url);
    m_policy.load_started(url, Clock::now());
}

void PageRecoveryView::content_loading() {
    if (m_target) m_policy.load_progressed(Clock::now());
}

void PageRecoveryView::navigation_completed(std::uint64_t id, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status,
                                            std::string_view source) {
    // While no error page has been navigated to, the optional is empty and equals no id, so
    // nothing is held back.
    if (!m_target || id == m_error_page_navigation) return;
    if (!success) {
        m_policy.load_failed(load_failure(status, m_loading_url), Clock::now());
        return;
    }
    // A success is the one report for both steps, so the policy hears of the commit and the finish
    // together, in that order.
    m_policy.load_committed(source, Clock::now());
    m_policy.load_finished(Clock::now());
}

void PageRecoveryView::process_ended(std::string_view reason) {
    if (m_target) m_policy.process_terminated(reason, Clock::now());
}

void PageRecoveryView::user_reload() {
    if (m_target) m_policy.user_reload(Clock::now());
}

void PageRecoveryView::timer_fired() {
    if (!m_target) return;
    // Windows' timers repeat: this one is a single shot.
    ::KillTimer(m_target->timer_window(), timer_id);
    // Runs after the timer is killed, because the policy may set the next one from here under the
    // same id; killing it afterwards would lose that one.
    m_policy.on_timer(Clock::now());
}

void PageRecoveryView::network_available() {
    if (m_target) m_policy.network_available(Clock::now());
}

void PageRecoveryView::load(const std::string& url) {
    if (!m_target) return;
    // An error page may have been asked for whose navigation has not started. Were the flag left
    // set, the start of this page would be taken for the error page's and hidden from the policy.
    m_error_page_asked = false;
    m_target->load_page(url);
}

void PageRecoveryView::show_error_page(const std::string& html) {
    if (!m_target) return;
    // Set before the call, so that the navigation is recognised however soon its start is
    // reported. On failure it is cleared again, or the next real page would be taken for the error
    // page.
    m_error_page_asked = true;
    if (auto shown = m_target->show_html(html); !shown) {
        m_error_page_asked = false;
        log::warn(log_target, "cannot show the error page: {}", shown.error().chain());
    }
}

void PageRecoveryView::show_notice(const recovery::Notice& notice) {
    if (m_target) m_target->show_stopped(notice);
}

void PageRecoveryView::hide_notice() {
    if (m_target) m_target->hide_stopped();
}

// A delay of zero or less becomes 1 ms; a count of -1 cast straight to UINT would be 4294967295
// ms.
void PageRecoveryView::set_timer(std::chrono::milliseconds delay) {
    if (!m_target) return;
    // A timer of the same id replaces the one set before.
    if (!::SetTimer(m_target->timer_window(), timer_id, static_cast<UINT>(std::max<std::int64_t>(delay.count(), 1)),
                    nullptr))
        log::error(log_target, "cannot set the page's timer: the page is not tried again by itself");
}

void PageRecoveryView::cancel_timer() {
    if (m_target) ::KillTimer(m_target->timer_window(), timer_id);
}

}  // namespace tarnwick::host::win32
