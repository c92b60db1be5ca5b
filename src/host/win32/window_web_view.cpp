// The window's web view: starting it with the page bridge, the notice shown
// in its place when there is no runtime, carrying page messages to the host,
// handing the page its batches of replies and events, and the developer
// tools.

#include "host/win32/window.hpp"

#include "core/log.hpp"
#include "host/bridge/protocol.hpp"
#include "host/win32/strings.hpp"

#include <algorithm>
#include <chrono>

namespace tarnwick::host::win32 {
namespace {

constexpr std::string_view log_target = "tarnwick::host::win32::window";

}  // namespace

void WebWindow::start_web_view(const WindowOptions& options, const WindowPlaces& places) {
    m_product = places.product_name;
    m_open_link = places.open_link;
    WebViewOptions view_options{
        .parent = m_hwnd,
        .program_dir = places.program_dir,
        .user_data_folder = places.user_data_folder,
        .user_agent = std::string(m_config.user_agent),
        .document_script = bridge::page_script(m_token),
        .url = options.url,
    };
    m_view_options = view_options;
    m_recovery = PageRecoveryView::attach(*this, options.recovery);
    auto view = WebView::start(std::move(view_options), weak_self());
    if (!view) {
        web_view_failed(view.error());
        return;
    }
    m_web_view = std::move(*view);
    layout();
}

void WebWindow::web_process_failed(wv2::COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    if (!m_alive || !m_web_view || !m_recovery) return;
    switch (kind) {
        case wv2::COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
            // The environment and every web view went with it: the runtime's
            // documentation asks for both to be made again, which the
            // recovery's load does.
            log::warn(log_target, "the WebView2 browser process of window {} ended", m_label);
            m_web_view->close();
            m_web_view.reset();
            document_gone();
            m_recovery->process_ended("the WebView2 browser process ended");
            return;
        case wv2::COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
        case wv2::COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
            document_gone();
            m_recovery->process_ended(kind == wv2::COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED
                                          ? "the page's render process ended"
                                          : "the page's render process stopped answering");
            return;
        default:
            // A frame's or a helper's process: the runtime starts it again
            // itself, and the page goes on.
            log::info(log_target, "a process of the WebView2 runtime ended (kind {})", static_cast<int>(kind));
            return;
    }
}

void WebWindow::remake_web_view(const std::string& url) {
    if (!m_alive || !m_view_options) return;
    log::info(log_target, "making the web view of window {} again, on {}", m_label, url);
    WebViewOptions options = *m_view_options;
    options.url = url;
    auto view = WebView::start(std::move(options), weak_self());
    if (!view) {
        web_view_failed(view.error());
        return;
    }
    m_web_view = std::move(*view);
    if (m_notice.offers_reload()) m_web_view->set_visible(false);
    layout();
}

void WebWindow::web_view_ready() {
    log::debug(log_target, "the web view of window {} is ready", m_label);
    layout();
}

void WebWindow::web_view_failed(const wv2::LoadFailure& failure) {
    // The runtime's notice stays: nothing is loaded by itself any more.
    if (m_recovery) m_recovery->detach();
    if (m_web_view) m_web_view->close();
    m_web_view.reset();
    document_gone();
    const std::string notice =
        runtime_notice_text(failure.problem, m_product, wv2::describe_hresult(failure.code), failure.version);
    // The log says what the window says, for users who start the program
    // from a console or read its log, and what was tried.
    log::error(log_target, "{} The download page: {}", notice, runtime_download_url);
    log::info(log_target, "the WebView2 runtime: {} ({})", wv2::describe_hresult(failure.code), failure.detail);
    show_notice(wide(notice));
}

void WebWindow::show_notice(const std::wstring& text) {
    if (!m_alive || !m_hwnd) return;
    if (auto shown = m_notice.show(m_hwnd, text, m_open_link); !shown) {
        log::error(log_target, "cannot show the notice in window {}: {}", m_label, shown.error().chain());
        return;
    }
    layout();
}

void WebWindow::layout() {
    if (!m_hwnd) return;
    RECT client{};
    ::GetClientRect(m_hwnd, &client);
    if (m_web_view) m_web_view->set_bounds(client);
    m_notice.layout(client, dpi());
}

void WebWindow::web_message(const std::string& source, const std::string& text) {
    if (!m_alive) return;
    // Only the bridge that the host injected knows the token.
    auto parts = bridge::authenticate_message(text, m_token);
    if (!parts) {
        log::warn(log_target, "dropped a page message without the bridge token");
        return;
    }
    // The message's own source is the URL of the document that posted it,
    // which the runtime knows; judging it by that, rather than by the URL of
    // a navigation that has only started, keeps a page of another origin
    // from gaining access by starting a navigation to the hosted page.
    message_from_page(source, parts->document_token, parts->json_text);
}

void WebWindow::web_document_leaving() { document_leaving(); }

void WebWindow::web_document_created() { document_created(); }

void WebWindow::web_document_stayed() { document_stayed(); }

void WebWindow::post_flush(std::function<void()> task) { m_queue->post(std::move(task)); }

void WebWindow::post_flush_after(std::chrono::microseconds delay, std::function<void()> task) {
    m_queue->post_after(std::chrono::ceil<std::chrono::milliseconds>(delay), std::move(task));
}

void WebWindow::deliver_batch(std::string text, const std::string& document_token, std::function<void(bool)> done) {
    // The script runs in whichever document is shown when the runtime gets
    // to it; the bridge there takes the batch only if it is that document's.
    auto ran = m_web_view ? m_web_view->execute_script(bridge::text_script(document_token, text), done)
                          : Status(fail("the window has no web view"));
    if (!ran) {
        log::warn(log_target, "cannot hand the page a batch: {}", ran.error().chain());
        done(false);
    }
}

std::string WebWindow::url() const { return m_web_view ? m_web_view->source() : std::string(); }

Result<bool> WebWindow::is_devtools_open() const {
    return with_window(
        [](HWND) -> Result<bool> { return fail("whether the developer tools are open is not known on this host"); });
}

Status WebWindow::open_devtools() {
    return with_window([this](HWND) -> Status {
        if (!m_web_view) return fail("window `" + m_label + "` has no web view");
        return m_web_view->open_devtools();
    });
}

Status WebWindow::close_devtools() {
    return with_window([](HWND) -> Status { return fail("the developer tools cannot be closed by this host"); });
}

}  // namespace tarnwick::host::win32
