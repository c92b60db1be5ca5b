// The window's web view: starting it with the page bridge, the notice shown
// in its place when there is no runtime, carrying page messages to the host,
// handing the page its batches of replies and events, and the developer
// tools.

#include "host/win32/window.hpp"

#include "core/log.hpp"
#include "host/bridge/protocol.hpp"
#include "host/win32/strings.hpp"

#include <algorithm>

namespace tarnwick::host::win32 {
namespace {

constexpr std::string_view log_target = "tarnwick::host::win32::window";
constexpr int notice_margin = 24;  // logical pixels around the notice

// Where to get the runtime, for the notice and the log.
constexpr std::string_view runtime_download = "https://developer.microsoft.com/microsoft-edge/webview2/";

}  // namespace

std::string runtime_missing_notice(std::string_view product) {
    std::string text(product);
    text +=
        " needs the Microsoft Edge WebView2 Runtime to show its page, and the runtime is not installed on this "
        "computer.\r\n\r\nInstall the Evergreen WebView2 Runtime from ";
    text += runtime_download;
    text += " (\"Download the WebView2 Runtime\"), then start ";
    text += product;
    text += " again.";
    return text;
}

void WebWindow::start_web_view(const WindowOptions& options, const WindowPlaces& places) {
    m_product = places.product_name;
    WebViewOptions view_options{
        .parent = m_hwnd,
        .program_dir = places.program_dir,
        .user_data_folder = places.user_data_folder,
        .user_agent = std::string(m_config.user_agent),
        .document_script = bridge::page_script(m_token),
        .url = options.url,
    };
    auto view = WebView::start(std::move(view_options), weak_self());
    if (!view) {
        web_view_failed(view.error().code, view.error().detail);
        return;
    }
    m_web_view = std::move(*view);
    layout();
}

void WebWindow::web_view_ready() {
    log::debug(log_target, "the web view of window {} is ready", m_label);
    layout();
}

void WebWindow::web_view_failed(HRESULT code, const std::string& detail) {
    if (m_web_view) m_web_view->close();
    m_web_view.reset();
    document_gone();
    if (wv2::means_runtime_missing(code)) {
        const std::string notice = runtime_missing_notice(m_product);
        // The log says what the window says, for users who start the program
        // from a console or read its log.
        log::error(log_target, "{}", notice);
        log::info(log_target, "the runtime was not found: {} ({})", wv2::describe_hresult(code), detail);
        show_notice(wide(notice));
        return;
    }
    const std::string notice = m_product +
                               " cannot show its page: the Microsoft Edge WebView2 Runtime failed to start (" +
                               wv2::describe_hresult(code) + ").\r\n\r\nReinstalling the runtime from " +
                               std::string(runtime_download) + " may help; then start " + m_product + " again.";
    log::error(log_target, "{} ({})", notice, detail);
    show_notice(wide(notice));
}

void WebWindow::show_notice(std::wstring text) {
    if (!m_alive || !m_hwnd) return;
    m_notice = std::move(text);
    if (!m_notice_label) {
        m_notice_label =
            ::CreateWindowExW(0, L"STATIC", m_notice.c_str(), WS_CHILD | WS_VISIBLE | SS_CENTER | SS_NOPREFIX, 0, 0, 0,
                              0, m_hwnd, nullptr, ::GetModuleHandleW(nullptr), nullptr);
        if (!m_notice_label) {
            log::error(log_target, "cannot show the notice in window {}: {}", m_label, last_error("").error().cause);
            return;
        }
    } else {
        ::SetWindowTextW(m_notice_label, m_notice.c_str());
    }
    // The system's message font at the window's DPI.
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (::SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi())) {
        metrics.lfMessageFont.lfHeight = metrics.lfMessageFont.lfHeight * 5 / 4;
        HFONT font = ::CreateFontIndirectW(&metrics.lfMessageFont);
        if (font) {
            ::SendMessageW(m_notice_label, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
            if (m_notice_font) ::DeleteObject(m_notice_font);
            m_notice_font = font;
        }
    }
    layout();
}

void WebWindow::layout() {
    if (!m_hwnd) return;
    RECT client{};
    ::GetClientRect(m_hwnd, &client);
    if (m_web_view) m_web_view->set_bounds(client);
    if (m_notice_label) {
        const int margin = ::MulDiv(notice_margin, static_cast<int>(dpi()), 96);
        ::MoveWindow(m_notice_label, margin, margin * 2, std::max(0L, client.right - 2 * margin),
                     std::max(0L, client.bottom - 3 * margin), TRUE);
    }
}

void WebWindow::web_message(const std::string& source, const std::string& text) {
    if (!m_alive) return;
    // Only the bridge that the host injected knows the token.
    auto json_text = bridge::authenticate_message(text, m_token);
    if (!json_text) {
        log::warn(log_target, "dropped a page message without the bridge token");
        return;
    }
    // The message's own source is the URL of the document that posted it,
    // which the runtime knows; judging it by that, rather than by the URL of
    // a navigation that has only started, keeps a page of another origin
    // from gaining access by starting a navigation to the hosted page.
    message_from_page(source, *json_text);
}

void WebWindow::web_document_created() { document_created(); }

void WebWindow::post_flush(std::function<void()> task) { m_queue->post(std::move(task)); }

void WebWindow::deliver_batch(std::string text, std::function<void()> done) {
    auto ran = m_web_view ? m_web_view->execute_script(bridge::text_script(m_token, text), done)
                          : Status(fail("the window has no web view"));
    if (!ran) {
        log::warn(log_target, "cannot hand the page a batch: {}", ran.error().chain());
        done();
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
