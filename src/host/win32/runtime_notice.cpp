/*
 * Builds the notice from plain child windows and answers its buttons. It has two shapes, which
 * share make_controls: the address with two buttons, or a single Reload button. Showing the same
 * shape again changes only the text and the handler, while the other shape is destroyed first.
 * Controls are created without size, so layout() must follow before anything can be seen. m_label
 * tells whether a notice exists and m_reload which shape it has; the other methods go by these
 * two.
 */
#include "host/win32/runtime_notice.hpp"

#include "core/log.hpp"
#include "host/win32/reload_key.hpp"
#include "host/win32/strings.hpp"

#include <shellapi.h>

#include <algorithm>
#include <cstring>

namespace tarnwick::host::win32 {
namespace {

constexpr std::string_view log_target = "tarnwick::host::win32::runtime_notice";
// Logical pixels.
constexpr int margin = 24;
constexpr int gap = 12;
constexpr int button_width = 200;
constexpr int button_height = 32;
constexpr int address_height = 28;

constexpr const wchar_t* open_label = L"Open the download page";
constexpr const wchar_t* copy_label = L"Copy the address";
constexpr const wchar_t* reload_label = L"&Reload";

// 96 DPI is a scale of 100 %, and MulDiv rounds to the nearest pixel: a margin of 24 is 36 pixels
// at 144 DPI.
int scaled(int logical, UINT dpi) { return ::MulDiv(logical, static_cast<int>(dpi), 96); }

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    // The search goes on behind the inserted text, so a replacement that contains the placeholder
    // is not expanded again. from must not be empty, or the loop would not end.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

Status open_in_shell(const std::string& url) {
    const auto result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success by a value above 32; 32 and below are its error codes.
    if (result <= 32) return win32_error("cannot open " + url, static_cast<DWORD>(result));
    return {};
}

// The Reload button has the keyboard focus, in a window without a dialog
// manager: Return presses it here (Space does by itself), and so do the
// page's reload keys, which the page would take were it there.
LRESULT CALLBACK reload_button_proc(HWND button, UINT message, WPARAM wparam, LPARAM lparam) {
    // The button class's own procedure, put there by make_controls. Every message not handled here
    // must go on to it, or the button would neither draw nor click.
    const auto button_proc = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(button, GWLP_USERDATA));
    if (message == WM_KEYDOWN && (wparam == VK_RETURN || is_reload_key_down(static_cast<UINT>(wparam)))) {
        ::SendMessageW(button, BM_CLICK, 0, 0);
        // The click is handled before SendMessageW returns and may have taken the notice away with
        // this button, so the key goes no further.
        return 0;
    }
    return ::CallWindowProcW(button_proc, button, message, wparam, lparam);
}

}  // namespace

// {V} stands only in the text for too_old and {C} only in the two for a failing runtime; elsewhere
// version and code_text have no effect. With an empty version the too_old text reads "version
// unknown".
std::string runtime_notice_text(wv2::RuntimeProblem problem, std::string_view product, std::string_view code_text,
                                std::wstring_view version) {
    std::string text;
    switch (problem) {
        case wv2::RuntimeProblem::missing:
            text =
                "{P} needs the Microsoft Edge WebView2 Runtime to show its page, and it is not installed on this "
                "computer. The runtime is free, from Microsoft.\r\n\r\n"
                "Open the download page below, download the Evergreen installer of the runtime and run it, then "
                "start {P} again.";
            break;
        case wv2::RuntimeProblem::too_old:
            text =
                "{P} needs a newer Microsoft Edge WebView2 Runtime to show its page: the one on this computer is "
                "version {V}, and {P} needs version 86.0.616.0 or newer.\r\n\r\n"
                "Open the download page below, download the Evergreen installer of the runtime and run it to update "
                "the runtime, then start {P} again.";
            break;
        case wv2::RuntimeProblem::failed_to_start:
            text =
                "The Microsoft Edge WebView2 Runtime is installed on this computer, but it did not start, so {P} "
                "cannot show its page (error {C}).\r\n\r\n"
                "Restart the computer and start {P} again. If that does not help, repair the runtime: open the "
                "download page below, download the Evergreen installer of the runtime and run it, then start {P} "
                "again.";
            break;
        case wv2::RuntimeProblem::failed_later:
            text =
                "The Microsoft Edge WebView2 Runtime stopped working while {P} was showing its page, and it could "
                "not be started again (error {C}).\r\n\r\n"
                "Close {P} and start it again. If this keeps happening, repair the runtime: open the download page "
                "below, download the Evergreen installer of the runtime and run it.";
            break;
    }
    text = replace_all(std::move(text), "{P}", product);
    text = replace_all(std::move(text), "{V}", version.empty() ? std::string("unknown") : utf8(version));
    return replace_all(std::move(text), "{C}", code_text);
}

// Only the font is freed here. The controls go through hide() or with their parent window.
RuntimeNotice::~RuntimeNotice() {
    if (m_font) ::DeleteObject(m_font);
}

Status RuntimeNotice::show(HWND parent, const std::wstring& text, LinkOpener open_link) {
    // Comes before the new text and opener are stored, as hide() clears m_text.
    if (offers_reload()) hide();
    m_text = text;
    m_open_link = std::move(open_link);
    // The controls are kept, at their old size: a text that wraps to another height needs a
    // layout() afterwards.
    if (m_label) {
        ::SetWindowTextW(m_label, m_text.c_str());
        return {};
    }
    return make_controls(parent, true);
}

// reload must not be empty. offers_reload() goes by it, so without one the notice would pass for
// the shape with the address and command() would refuse reload_id.
Status RuntimeNotice::show_reload(HWND parent, const std::wstring& text, std::function<void()> reload) {
    // Must run before m_reload is stored, because hide() empties it through window_gone().
    if (shown() && !offers_reload()) hide();
    m_text = text;
    m_reload = std::move(reload);
    if (m_label) {
        ::SetWindowTextW(m_label, m_text.c_str());
    } else if (auto made = make_controls(parent, false); !made) {
        m_reload = nullptr;
        return made;
    }
    focus();
    return {};
}

Status RuntimeNotice::make_controls(HWND parent, bool with_address) {
    m_parent = parent;
    const HINSTANCE module = ::GetModuleHandleW(nullptr);
    const auto child = [&](const wchar_t* window_class, const wchar_t* caption, DWORD style, DWORD ex_style, UINT id) {
        return ::CreateWindowExW(ex_style, window_class, caption, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                                 reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), module, nullptr);
    };
    // SS_NOPREFIX shows an ampersand in the text as it is; layout() measures with DT_NOPREFIX to
    // match.
    m_label = child(L"STATIC", m_text.c_str(), SS_LEFT | SS_NOPREFIX, 0, 0);
    bool made = m_label != nullptr;
    if (with_address) {
        // A read-only edit field: the address can be selected and copied
        // with the keyboard or the field's own context menu.
        m_address = child(L"EDIT", wide(runtime_download_url).c_str(), ES_READONLY | ES_AUTOHSCROLL | WS_TABSTOP,
                          WS_EX_CLIENTEDGE, 0);
        m_open = child(L"BUTTON", open_label, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, open_id);
        m_copy = child(L"BUTTON", copy_label, BS_PUSHBUTTON | WS_TABSTOP, 0, copy_id);
        made = made && m_address && m_open && m_copy;
    } else {
        // m_open holds the Reload button in this shape, so that focus() and layout() serve both
        // shapes alike.
        m_open = child(L"BUTTON", reload_label, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, reload_id);
        made = made && m_open;
        // The inner call installs reload_button_proc and returns the procedure it replaces, which
        // the outer call stores in the button's user data. The two belong together, since the new
        // procedure reads the stored one for each message it passes on.
        if (m_open)
            ::SetWindowLongPtrW(
                m_open, GWLP_USERDATA,
                ::SetWindowLongPtrW(m_open, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&reload_button_proc)));
    }
    if (!made) {
        // Taken before hide(), whose DestroyWindow calls can overwrite the thread's last error.
        // hide() then removes whichever controls were made.
        auto error = last_error("cannot show the notice");
        hide();
        return error;
    }
    // Fonts and places follow at the next layout; until then the controls
    // keep what the last one gave (a new DPI or size asks again).
    m_font_dpi = 0;
    return {};
}

// The font and the link opener stay; the next make_controls resets m_font_dpi, so that new
// controls get a font of their own.
void RuntimeNotice::hide() {
    for (HWND made : {m_label, m_address, m_open, m_copy})
        if (made) ::DestroyWindow(made);
    window_gone();
    m_text.clear();
}

void RuntimeNotice::focus() const {
    if (m_open) ::SetFocus(m_open);
}

void RuntimeNotice::set_fonts(UINT dpi) {
    // make_controls sets m_font_dpi to 0, which gets past this test even at an unchanged DPI, as
    // new controls have not been given the font yet. Where a step below fails, the old font and
    // DPI stay and the next layout tries again.
    if (m_font && m_font_dpi == dpi) return;
    // The system's message font at the window's DPI, a little larger for
    // the explanation to read as the window's content.
    NONCLIENTMETRICSW metrics{};
    // The system call checks the structure's size and fails without it.
    metrics.cbSize = sizeof metrics;
    if (!::SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) return;
    // The height is usually negative, which the scaling keeps: -12 becomes -60 / 4 = -15. The
    // multiplication must come first, as 5 / 4 alone is 1 in whole numbers.
    metrics.lfMessageFont.lfHeight = metrics.lfMessageFont.lfHeight * 5 / 4;
    HFONT font = ::CreateFontIndirectW(&metrics.lfMessageFont);
    if (!font) return;
    for (HWND control : {m_label, m_address, m_open, m_copy})
        if (control) ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    // Deleted only once the controls have the new font, so that none is left drawing with a font
    // that is gone.
    if (m_font) ::DeleteObject(m_font);
    m_font = font;
    m_font_dpi = dpi;
}

void RuntimeNotice::layout(const RECT& client, UINT dpi) {
    if (!m_label) return;
    // Must come before the measuring below, which uses m_font and has to match what the label
    // draws with.
    set_fonts(dpi);
    const int edge = scaled(margin, dpi);
    // client is taken to start at 0, as GetClientRect gives it. A window narrower than both
    // margins gives a width of 0, not a negative one.
    const int width = std::max(0, static_cast<int>(client.right) - 2 * edge);
    // The explanation as tall as its wrapped lines.
    RECT text_rect{0, 0, width, 0};
    // DT_CALCRECT draws nothing and only extends the rectangle's bottom to fit the wrapped text.
    // Without a device context the bottom stays 0 and the label gets no height.
    if (HDC dc = ::GetDC(m_label)) {
        HGDIOBJ old = ::SelectObject(dc, m_font ? static_cast<HGDIOBJ>(m_font) : ::GetStockObject(DEFAULT_GUI_FONT));
        ::DrawTextW(dc, m_text.c_str(), static_cast<int>(m_text.size()), &text_rect,
                    DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
        ::SelectObject(dc, old);
        ::ReleaseDC(m_label, dc);
    }
    // At 96 DPI with a text 60 pixels tall, the label is at 48, the address at 48 + 60 + 24 = 132
    // and the buttons at 132 + 40 = 172; without the address the button moves up to 132.
    int y = edge * 2;
    const int text_height = std::max(0, static_cast<int>(text_rect.bottom));
    ::MoveWindow(m_label, edge, y, width, text_height, TRUE);
    y += text_height + scaled(gap * 2, dpi);
    if (m_address) {
        ::MoveWindow(m_address, edge, y, width, scaled(address_height, dpi), TRUE);
        y += scaled(address_height + gap, dpi);
    }
    // Two buttons and their gap must fit the width. At 96 DPI a client 300 wide leaves 252, so
    // each button gets (252 - 12) / 2 = 120 instead of 200.
    const int button = std::min(scaled(button_width, dpi), std::max(0, (width - scaled(gap, dpi)) / 2));
    ::MoveWindow(m_open, edge, y, button, scaled(button_height, dpi), TRUE);
    if (m_copy) ::MoveWindow(m_copy, edge + button + scaled(gap, dpi), y, button, scaled(button_height, dpi), TRUE);
}

bool RuntimeNotice::command(UINT id) {
    if (id == reload_id && offers_reload()) {
        // The handler may take the notice away: it runs from a copy.
        auto reload = m_reload;
        reload();
        return true;
    }
    // The open and copy ids count only while the shape with the address is shown; false tells the
    // caller that the command was not this notice's.
    if (!m_label || offers_reload() || (id != open_id && id != copy_id)) return false;
    if (id == open_id) {
        const std::string url(runtime_download_url);
        auto opened = m_open_link ? m_open_link(url) : open_in_shell(url);
        if (!opened)
            log::warn(log_target, "{}", opened.error().chain());
        else
            log::info(log_target, "opened the runtime's download page in the browser");
    } else if (auto copied = copy_address(); !copied) {
        log::warn(log_target, "{}", copied.error().chain());
    } else {
        // Shows that it worked: the field's text is selected, as after a
        // copy by hand.
        ::SendMessageW(m_address, EM_SETSEL, 0, -1);
    }
    // True even when opening or copying failed: the result says whose command it was, and a
    // failure is only logged.
    return true;
}

Status RuntimeNotice::copy_address() const {
    const std::wstring address = wide(runtime_download_url);
    // CF_UNICODETEXT must end in a null character, hence the one extra: 10 characters take 22
    // bytes.
    const std::size_t bytes = (address.size() + 1) * sizeof(wchar_t);
    // The window becomes the clipboard's owner through EmptyClipboard. Opened for a null window,
    // the clipboard would have no owner and SetClipboardData would fail.
    if (!::OpenClipboard(m_parent)) return last_error("cannot open the clipboard");
    // Declared only after the clipboard was opened, so that it is closed on each return below and
    // not after a failed opening.
    struct Closer {
        ~Closer() { ::CloseClipboard(); }
    } closer;
    ::EmptyClipboard();
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!memory) return last_error("cannot copy the address");
    if (void* target = ::GlobalLock(memory)) {
        std::memcpy(target, address.c_str(), bytes);
        ::GlobalUnlock(memory);
    }
    // The clipboard owns the memory once it has taken it.
    if (!::SetClipboardData(CF_UNICODETEXT, memory)) {
        // The memory is still ours after a failure. The error is read first, as GlobalFree may
        // change it.
        auto error = last_error("cannot copy the address");
        ::GlobalFree(memory);
        return error;
    }
    return {};
}

// Forgets the handles without destroying them, for a window that has already taken its children
// with it. With m_label null, layout() and command() do nothing until the next show.
void RuntimeNotice::window_gone() {
    m_parent = nullptr;
    m_label = m_address = m_open = m_copy = nullptr;
    m_reload = nullptr;
}

}  // namespace tarnwick::host::win32
