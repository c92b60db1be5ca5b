#pragma once

// One Win32 window with its menu bar and WebView2 web view, as a
// host::Window. The window itself is in window.cpp, its web view and page
// bridge in window_web_view.cpp, its geometry in window_geometry.cpp, and
// the question box that other threads ask for in window_events.cpp. Its
// page pump is HostedWindow's.
//
// Threads: label(), emit(), emit_from() and ask() may be called from any
// thread (ask() also on the UI thread, where the question box runs its own
// modal loop); everything else on the UI thread. Once the window is
// destroyed, every method answers with an error.
//
// Without a WebView2 runtime the window shows, in place of the page, a
// message that says what to install and where; everything that does not
// need the page keeps working. A page that goes away (its process ends, its
// load fails or stalls) comes back through the recovery policy
// (page_recovery.hpp, window_recovery.cpp).

#include "host/config.hpp"
#include "host/hosted_window.hpp"
#include "host/menu.hpp"
#include "host/win32/menu.hpp"
#include "host/win32/page_recovery.hpp"
#include "host/win32/runtime_notice.hpp"
#include "host/win32/ui_queue.hpp"
#include "host/win32/web_view.hpp"

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::host::win32 {

// What a Win32 window is built from, beyond what every backend's window is:
// the web view's runtime and profile and the UI thread's queue.
struct WindowPlaces {
    std::filesystem::path program_dir;       // where WebView2Loader.dll may be
    std::filesystem::path user_data_folder;  // the web view's profile
    std::shared_ptr<UiQueue> queue;
    std::string product_name;  // named in the notices shown in place of the page
    LinkOpener open_link;      // opens the runtime's download page; empty: the shell's handler
};

class WebWindow final : public HostedWindow, public WebViewEvents, private RecoveryTarget {
    struct Key {
        explicit Key() = default;
    };

public:
    // UI thread. Builds the window (hidden) and starts its web view, which
    // opens the page once it is ready.
    [[nodiscard]] static Result<std::shared_ptr<WebWindow>> create(const WindowOptions& options,
                                                                   const WindowPlaces& places,
                                                                   std::weak_ptr<WindowHost> host);
    WebWindow(Key, const WindowOptions& options, const WindowPlaces& places, std::weak_ptr<WindowHost> host);
    ~WebWindow() override;
    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;

    // Keeps what was set since creation.
    void show() override;
    void destroy() override;

    // UI thread: the native window, to own dialogs; null once it is gone.
    [[nodiscard]] HWND hwnd() const { return m_alive ? m_hwnd : nullptr; }
    // The text shown in place of the page when there is none; empty while
    // the page is (or may yet be) shown.
    [[nodiscard]] const std::wstring& notice() const { return m_notice.text(); }

    [[nodiscard]] Result<std::string> title() const override;
    Status set_title(std::string_view title) override;
    [[nodiscard]] std::string url() const override;

    // The runtime offers no way to ask whether its developer tools are open,
    // nor to close them: those two answer with an error, and the debug menu's
    // toggle falls back to opening them.
    [[nodiscard]] Result<bool> is_devtools_open() const override;
    Status open_devtools() override;
    Status close_devtools() override;

    [[nodiscard]] Result<PhysicalSize> inner_size() const override;
    [[nodiscard]] Result<PhysicalSize> outer_size() const override;
    [[nodiscard]] Result<PhysicalPosition> inner_position() const override;
    [[nodiscard]] Result<PhysicalPosition> outer_position() const override;
    [[nodiscard]] Result<double> scale_factor() const override;
    [[nodiscard]] Result<bool> is_maximized() const override;
    [[nodiscard]] Result<bool> is_minimized() const override;
    [[nodiscard]] Result<bool> is_visible() const override;
    [[nodiscard]] Result<bool> is_decorated() const override;
    [[nodiscard]] Result<bool> is_fullscreen() const override;
    [[nodiscard]] Result<bool> is_focused() const override;
    [[nodiscard]] Result<bool> is_resizable() const override;

    Status set_inner_size(LogicalSize size) override;
    Status set_outer_position(PhysicalPosition position) override;
    Status set_maximized(bool maximized) override;
    Status set_visible(bool visible) override;
    Status set_decorated(bool decorated) override;
    Status set_fullscreen(bool fullscreen) override;
    Status set_focus() override;

    [[nodiscard]] Result<std::vector<Monitor>> available_monitors() const override;
    [[nodiscard]] Result<std::optional<Monitor>> current_monitor() const override;
    [[nodiscard]] Result<std::optional<Monitor>> primary_monitor() const override;

    // WebViewEvents (window_web_view.cpp)
    void web_view_ready() override;
    void web_view_failed(const wv2::LoadFailure& failure) override;
    void web_message(const std::string& source, const std::string& text) override;
    void web_document_leaving() override;
    void web_document_created() override;
    void web_document_stayed() override;
    void web_process_failed(wv2::COREWEBVIEW2_PROCESS_FAILED_KIND kind) override;
    // window_recovery.cpp
    void web_navigation_starting(const std::string& url, std::uint64_t id) override;
    void web_content_loading() override;
    void web_navigation_completed(std::uint64_t id, bool success, wv2::COREWEBVIEW2_WEB_ERROR_STATUS status) override;
    void web_reload_key() override;

    // UI thread: whether the page is shown (or loading), the program's
    // error page, or the notice of a page that keeps stopping.
    [[nodiscard]] bool showing_error_page() const { return m_recovery && m_recovery->showing_error_page(); }
    [[nodiscard]] bool page_stopped() const { return m_recovery && m_recovery->stopped(); }

private:
    [[nodiscard]] std::shared_ptr<WebWindow> shared_self() {
        return std::static_pointer_cast<WebWindow>(shared_from_this());
    }
    [[nodiscard]] std::weak_ptr<WebWindow> weak_self() { return shared_self(); }

    // window.cpp
    [[nodiscard]] Status build(const WindowOptions& options);
    static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    void command(UINT id);
    void perform(StandardItem item);
    void window_destroyed();
    // window_web_view.cpp
    void start_web_view(const WindowOptions& options, const WindowPlaces& places);
    // A new web view on url, in place of one that is gone.
    void remake_web_view(const std::string& url);
    void show_notice(const std::wstring& text);
    void layout();
    // The page pump's native part: a batch is one script run in the page.
    // (Unlike the GTK backend there is no pause between batches: Windows'
    // timers tick every 15.6 ms unless a program asks for more.)
    void post_flush(std::function<void()> task) override;
    // The UI queue's timer: events wait for the next page (the first load,
    // a reload after its process ended, the error page).
    void post_flush_after(std::chrono::microseconds delay, std::function<void()> task) override;
    [[nodiscard]] bool has_flush_timer() const override { return true; }
    void deliver_batch(std::string text, const std::string& document_token,
                       std::function<void(bool taken)> done) override;
    // RecoveryTarget (window_recovery.cpp)
    void load_page(const std::string& url) override;
    [[nodiscard]] Status show_html(const std::string& html) override;
    void show_stopped(const recovery::Notice& notice) override;
    void hide_stopped() override;
    [[nodiscard]] HWND timer_window() const override { return m_hwnd; }
    // window_geometry.cpp
    [[nodiscard]] UINT dpi() const;
    [[nodiscard]] DWORD style() const;
    [[nodiscard]] SIZE outer_for_inner(double logical_width, double logical_height) const;
    void min_max_info(MINMAXINFO& info) const;
    void moved();

    // window_events.cpp
    [[nodiscard]] Result<Answer> ask_in_place(const std::string& title, const std::string& text) override;
    void ask_later(std::string title, std::string text, std::function<void(Result<Answer>)> done) override;

    // Every UI-thread operation goes through here (HostedWindow::guarded).
    template <class Op>
    [[nodiscard]] auto with_window(Op op) const {
        return guarded(m_alive && m_hwnd, m_hwnd, op);
    }

    std::string m_product;
    // What the web view was started with: it is started again so when the
    // runtime's browser process ends.
    std::optional<WebViewOptions> m_view_options;
    std::shared_ptr<UiQueue> m_queue;

    HWND m_hwnd = nullptr;  // destroyed by destroy() or by the user closing it
    MenuBar m_menu;
    HICON m_icon = nullptr;
    std::shared_ptr<WebView> m_web_view;
    RuntimeNotice m_notice;  // shown without a web view, or for a page that keeps stopping
    std::shared_ptr<PageRecoveryView> m_recovery;
    LinkOpener m_open_link;

    // Set while the window is hidden, applied when it is shown: Win32
    // cannot maximize a window without showing it.
    bool m_maximize_on_show = false;
    // Full screen: the frame style and placement to go back to.
    bool m_fullscreen = false;
    LONG_PTR m_saved_style = 0;
    WINDOWPLACEMENT m_saved_placement{};
};

}  // namespace tarnwick::host::win32
