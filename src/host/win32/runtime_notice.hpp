#pragma once

// What the window shows in place of the page when the WebView2 runtime is
// missing, too old or failing: a text in plain words that says what
// happened and what to do, the download page's address in a read-only field
// (it can be selected and copied), a button that opens that page in the
// user's browser and one that copies the address. The same notice, with a
// Reload button alone, stands for a page that keeps stopping.
//
// Thread contract: UI thread only; the controls are children of the window
// and go with it.

#include "core/error.hpp"
#include "host/win32/webview2/loader.hpp"

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

namespace tarnwick::host::win32 {

// Where to get the runtime.
inline constexpr std::string_view runtime_download_url = "https://developer.microsoft.com/microsoft-edge/webview2/";

// The explanation for one case. code_text is the error ("0x80004005 (...)"),
// named where it helps the user or a helper; version the installed
// runtime's, for too_old.
[[nodiscard]] std::string runtime_notice_text(wv2::RuntimeProblem problem, std::string_view product,
                                              std::string_view code_text, std::wstring_view version);

// Opens a web address in the user's browser.
using LinkOpener = std::function<Status(const std::string& url)>;

class RuntimeNotice {
public:
    // Control ids of the two buttons, as WM_COMMAND brings them.
    static constexpr UINT open_id = 0x7E01;
    static constexpr UINT copy_id = 0x7E02;
    static constexpr UINT reload_id = 0x7E03;

    RuntimeNotice() = default;
    ~RuntimeNotice();
    RuntimeNotice(const RuntimeNotice&) = delete;
    RuntimeNotice& operator=(const RuntimeNotice&) = delete;

    // Shows text (and the address and buttons) in parent, or replaces the
    // text shown. open_link opens the address; empty: the shell's handler.
    [[nodiscard]] Status show(HWND parent, const std::wstring& text, LinkOpener open_link);
    // Shows text with a Reload button (which has the keyboard focus) that
    // calls reload, in place of what was shown.
    [[nodiscard]] Status show_reload(HWND parent, const std::wstring& text, std::function<void()> reload);
    // Takes the controls away.
    void hide();
    [[nodiscard]] bool shown() const { return m_label != nullptr; }
    // Whether the notice shown is the one with the Reload button.
    [[nodiscard]] bool offers_reload() const { return shown() && m_reload; }
    // Gives the keyboard focus to the notice's first button.
    void focus() const;
    [[nodiscard]] const std::wstring& text() const { return m_text; }

    // Places the controls in client (physical pixels) at dpi; the fonts
    // follow the DPI.
    void layout(const RECT& client, UINT dpi);
    // A button's WM_COMMAND; whether it was one of this notice's.
    bool command(UINT id);
    // The window is gone, and its children with it.
    void window_gone();

private:
    [[nodiscard]] Status make_controls(HWND parent, bool with_address);
    void set_fonts(UINT dpi);
    Status copy_address() const;

    HWND m_parent = nullptr;
    HWND m_label = nullptr;
    HWND m_address = nullptr;
    HWND m_open = nullptr;
    HWND m_copy = nullptr;
    HFONT m_font = nullptr;
    UINT m_font_dpi = 0;
    std::wstring m_text;
    LinkOpener m_open_link;
    std::function<void()> m_reload;  // set while the Reload notice is shown
};

}  // namespace tarnwick::host::win32
