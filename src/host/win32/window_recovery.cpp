// The window's side of the page's recovery (page_recovery.hpp): what the
// web view reports goes to it, and what it asks is done here: the page
// loaded again (in a new web view when the runtime's browser process
// ended), the error page, and the notice of a page that keeps stopping in
// place of the web view.

#include "host/win32/window.hpp"

#include "core/log.hpp"
#include "host/win32/strings.hpp"

namespace tarnwick::host::win32 {
namespace {

constexpr std::string_view log_target = "tarnwick::host::win32::window";

}  // namespace

void WebWindow::web_navigation_starting(const std::string& url, std::uint64_t id) {
    if (m_alive && m_recovery) m_recovery->navigation_starting(url, id);
}

void WebWindow::web_content_loading() {
    if (m_alive && m_recovery) m_recovery->content_loading();
}

void WebWindow::web_navigation_completed(std::uint64_t id, bool success, wv2::COREWEBVIEW2_WEB_ERROR_STATUS status) {
    if (m_alive && m_recovery) m_recovery->navigation_completed(id, success, status, url());
}

void WebWindow::web_reload_key() {
    if (m_alive && m_recovery) m_recovery->user_reload();
}

void WebWindow::load_page(const std::string& url) {
    if (!m_alive) return;
    if (!m_web_view) {
        remake_web_view(url);
        return;
    }
    if (auto loaded = m_web_view->navigate(url); !loaded)
        log::error(log_target, "the page could not be loaded again: {}", loaded.error().chain());
}

Status WebWindow::show_html(const std::string& html) {
    if (!m_alive || !m_web_view) return fail("window `" + m_label + "` has no web view");
    return m_web_view->navigate_to_string(html);
}

void WebWindow::show_stopped(const recovery::Notice& notice) {
    if (!m_alive || !m_hwnd) return;
    std::wstring text = wide(notice.message);
    if (!notice.detail.empty()) text += L"\r\n\r\n" + wide(notice.detail);
    // The button's click goes to the queue: the reload takes the button
    // away, which must not happen while it reports its own click.
    auto reload = [weak = weak_self(), queue = m_queue] {
        queue->post([weak] {
            if (auto self = weak.lock(); self && self->m_recovery) self->m_recovery->user_reload();
        });
    };
    if (auto shown = m_notice.show_reload(m_hwnd, text, std::move(reload)); !shown) {
        log::error(log_target, "cannot show the notice in window {}: {}", m_label, shown.error().chain());
        return;
    }
    if (m_web_view) m_web_view->set_visible(false);
    layout();
}

void WebWindow::hide_stopped() {
    if (!m_notice.offers_reload()) return;
    m_notice.hide();
    if (m_web_view && m_hwnd && !::IsIconic(m_hwnd)) {
        m_web_view->set_visible(true);
        m_web_view->focus();
    }
    layout();
}

}  // namespace tarnwick::host::win32
