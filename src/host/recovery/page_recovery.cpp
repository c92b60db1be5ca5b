/*
 * Decides when a page is loaded, retried or given up, as a state machine fed by the web view's
 * load events, a timer, network news and the user. The timer's meaning depends on the state: in
 * loading it is the stall limit, in error_page the wait before the next try. Failures lead to the
 * error page with growing pauses, while ended processes are reloaded at once until too many fall
 * within the window. That leads to stopped, which only user_reload leaves.
 */
#include "host/recovery/page_recovery.hpp"

#include "core/escape.hpp"
#include "core/log.hpp"

#include <algorithm>

namespace tarnwick::host::recovery {
namespace {

constexpr std::string_view log_target = "tarnwick::host::recovery";

}  // namespace

// m_url is read from m_settings, since the parameter has been moved from by then; m_settings must
// therefore be declared before it.
PageRecovery::PageRecovery(RecoverySettings settings, PageActions& actions)
    : m_settings(std::move(settings)), m_actions(actions), m_url(m_settings.page_url) {}

std::chrono::seconds PageRecovery::next_pause() const {
    // 1, 2, 4, ... seconds, at most longest_pause.
    const unsigned doublings = std::min(m_failures, 6u);
    // The factor is 1 with no earlier failure, 8 after three and 64 from six on; the limit on
    // doublings keeps the shift in range however long an outage lasts.
    return std::min(std::chrono::seconds(first_pause * (1u << doublings)), std::chrono::seconds(longest_pause));
}

void PageRecovery::load_started(std::string_view url, Clock::time_point) {
    // The error page's own load must not count as a try: it would set the state to loading and
    // replace the retry pause with the stall limit.
    if (url == error_page_url) return;
    if (m_state == State::stopped) return;  // the notice stays until the user's reload
    m_state = State::loading;
    m_actions.set_timer(m_settings.stall_limit);
}

void PageRecovery::load_progressed(Clock::time_point) {
    // Setting the timer anew at each sign of progress makes the limit measure silence, not the
    // total time of a slow load.
    if (m_state == State::loading) m_actions.set_timer(m_settings.stall_limit);
}

void PageRecovery::load_committed(std::string_view url, Clock::time_point now) {
    if (url == error_page_url) return;
    // A document of the page's own is what a reload comes back to.
    if (!url.empty()) m_url = std::string(url);
    load_progressed(now);
}

void PageRecovery::load_finished(Clock::time_point) {
    // The error page finishing its load arrives in state error_page and ends here, so the failure
    // count, and with it the growing pause, survives.
    if (m_state != State::loading) return;
    m_actions.cancel_timer();
    if (m_failures > 0) log::info(log_target, "The page loaded again: {}", escaped_bounded(m_url));
    m_failures = 0;
    m_state = State::loaded;
}

void PageRecovery::load_failed(const LoadFailure& failure, Clock::time_point) {
    if (failure.kind == FailureKind::cancelled || failure.url == error_page_url) return;
    if (m_state == State::stopped) return;
    fail(failure);
}

void PageRecovery::fail(const LoadFailure& failure) {
    // Taken before the count goes up, so the first failure waits the shortest pause.
    const auto pause = next_pause();
    log::warn(
        log_target, "The page did not load: {}: {}; trying again in {} s", escaped_bounded(failure.url),
        escaped_bounded(failure.detail.empty() ? failure_words(failure, {m_settings.product_name, m_settings.hosted})
                                               : failure.detail),
        pause.count());
    if (!failure.url.empty()) m_url = failure.url;
    ++m_failures;
    m_state = State::error_page;
    m_actions.show_error_page(
        error_page_html(failure, {.product_name = m_settings.product_name, .hosted = m_settings.hosted}, pause));
    m_actions.set_timer(pause);
}

void PageRecovery::process_terminated(std::string_view reason, Clock::time_point now) {
    if (m_state == State::stopped) return;
    while (!m_terminations.empty() && now - m_terminations.front() >= termination_window) m_terminations.pop_front();
    m_terminations.push_back(now);
    // The current end is already in the list: terminations_allowed ends within the window are
    // still answered with a reload, the next one stops.
    if (m_terminations.size() > terminations_allowed) {
        log::error(log_target,
                   "The page's process ended ({}), {} times within a minute: the page is not loaded again until "
                   "the user reloads it",
                   reason, m_terminations.size());
        m_state = State::stopped;
        m_actions.cancel_timer();
        m_actions.show_notice(
            {.message = "The page stopped unexpectedly",
             .detail = m_settings.log_file ? "The log is in " + m_settings.log_file->string() : std::string()});
        return;
    }
    log::warn(log_target, "The page's process ended ({}); loading {} again", reason, escaped_bounded(m_url));
    m_state = State::loading;
    m_actions.load(m_url);
    m_actions.set_timer(m_settings.stall_limit);
}

void PageRecovery::network_available(Clock::time_point now) {
    // m_failures is kept, so if this early try fails too, the pause goes on growing.
    if (m_state != State::error_page) return;
    log::info(log_target, "The network is back: trying the page again now");
    reload(now);
}

void PageRecovery::user_reload(Clock::time_point now) {
    if (m_state == State::stopped) m_actions.hide_notice();
    // With the old entries left in, a single further end of the process could stop the page again
    // right after the user's reload.
    m_terminations.clear();
    m_failures = 0;
    reload(now);
}

void PageRecovery::on_timer(Clock::time_point now) {
    switch (m_state) {
        case State::loading:
            fail({.kind = FailureKind::stalled,
                  .url = m_url,
                  .detail = "No answer for " + std::to_string(m_settings.stall_limit.count()) + " s"});
            break;
        case State::error_page: reload(now); break;
        // A timer that still fires in these states has nothing left to do.
        case State::loaded:
        case State::stopped: break;
    }
}

void PageRecovery::reload(Clock::time_point) {
    m_state = State::loading;
    m_actions.load(m_url);
    // Set here without waiting for load_started, so a load that the web view never reports still
    // ends as stalled.
    m_actions.set_timer(m_settings.stall_limit);
}

}  // namespace tarnwick::host::recovery
