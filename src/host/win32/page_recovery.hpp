#pragma once

// The recovery policy (host/recovery/page_recovery.hpp) on a WebView2 web
// view: what the runtime reports (ProcessFailed, NavigationStarting,
// ContentLoading, NavigationCompleted with its web error status, F5 and
// Ctrl+R) and the system's network events go to the policy, and what the
// policy asks is done through the window: loads (in a new web view when the
// runtime's browser process ended), the error page as HTML of no origin, a
// timer on the window, and the notice in place of the page with a Reload
// button.
//
// UI thread only. Made with the window's web view; detach() when the window
// goes, after which nothing more is done.

#include "core/error.hpp"
#include "host/recovery/page_recovery.hpp"
#include "host/win32/network_watch.hpp"
#include "host/win32/webview2/webview2.hpp"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::host::win32 {

// What the recovery asks of its window. UI thread.
class RecoveryTarget {
public:
    virtual ~RecoveryTarget() = default;
    // Loads url in the web view; makes the web view again when it is gone.
    virtual void load_page(const std::string& url) = 0;
    // Shows html in the web view as a document of no origin.
    [[nodiscard]] virtual Status show_html(const std::string& html) = 0;
    // The notice in place of the page, with a Reload button that calls
    // PageRecoveryView::user_reload; hide_stopped takes it away.
    virtual void show_stopped(const recovery::Notice& notice) = 0;
    virtual void hide_stopped() = 0;
    // The window whose WM_TIMER with timer_id brings timer_fired().
    [[nodiscard]] virtual HWND timer_window() const = 0;
};

// How a web error status reads to the policy.
[[nodiscard]] recovery::LoadFailure load_failure(wv2::COREWEBVIEW2_WEB_ERROR_STATUS status, std::string url);

class PageRecoveryView final : public recovery::PageActions, public std::enable_shared_from_this<PageRecoveryView> {
    struct Key {
        explicit Key() = default;
    };

public:
    static constexpr UINT_PTR timer_id = 0x7E10;

    // Follows the system's network events from now on, where it has them.
    [[nodiscard]] static std::shared_ptr<PageRecoveryView> attach(RecoveryTarget& target,
                                                                  recovery::RecoverySettings settings);
    PageRecoveryView(Key, RecoveryTarget& target, recovery::RecoverySettings settings);
    ~PageRecoveryView() override;
    PageRecoveryView(const PageRecoveryView&) = delete;
    PageRecoveryView& operator=(const PageRecoveryView&) = delete;

    // What the web view reports (WebViewEvents).
    void navigation_starting(std::string_view url, std::uint64_t id);
    void content_loading();
    // source: the document's URL once it loaded.
    void navigation_completed(std::uint64_t id, bool success, wv2::COREWEBVIEW2_WEB_ERROR_STATUS status,
                              std::string_view source);
    // A render process ended or hangs, or the browser process ended (the
    // window has closed the web view then); reason in words.
    void process_ended(std::string_view reason);
    // F5, Ctrl+R, the notice's Reload button.
    void user_reload();
    void timer_fired();
    void network_available();

    // The window is going (or shows the runtime's own notice): no more
    // timers, loads or network events.
    void detach();

    [[nodiscard]] bool stopped() const { return m_policy.stopped(); }
    [[nodiscard]] bool showing_error_page() const { return m_policy.showing_error_page(); }

private:
    // recovery::PageActions
    void load(const std::string& url) override;
    void show_error_page(const std::string& html) override;
    void show_notice(const recovery::Notice& notice) override;
    void hide_notice() override;
    void set_timer(std::chrono::milliseconds delay) override;
    void cancel_timer() override;

    RecoveryTarget* m_target;  // null once detached
    recovery::PageRecovery m_policy;
    std::unique_ptr<NetworkWatch> m_network;
    std::string m_loading_url;  // of the navigation that runs
    // NavigateToString's navigation: asked for, then known by its id. It is
    // the program's own and reported to the policy as nothing.
    bool m_error_page_asked = false;
    std::optional<std::uint64_t> m_error_page_navigation;
};

}  // namespace tarnwick::host::win32
