#pragma once

// The recovery policy (host/recovery/page_recovery.hpp) on a WebKit web
// view: what WebKit reports (web-process-terminated, load-changed with the
// main document's HTTP status, load-failed, load-failed-with-tls-errors, the
// load's progress) and GLib's network monitor go to the policy, and what
// the policy asks is done with the view: loads, the error page as HTML of
// no origin, a timer, and the notice as an info bar above the view with a
// Reload button.
//
// UI thread only. Made with the web view; it goes with the window, and the
// handlers it connected then do nothing.

#include "host/recovery/page_recovery.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace tarnwick::host::gtk {

class PageRecoveryView final : public recovery::PageActions, public std::enable_shared_from_this<PageRecoveryView> {
    struct Key {
        explicit Key() = default;
    };

public:
    // Follows view, which is packed in box; the notice goes into box just
    // above it.
    [[nodiscard]] static std::shared_ptr<PageRecoveryView> attach(WebKitWebView* view, GtkBox* box,
                                                                  recovery::RecoverySettings settings);
    PageRecoveryView(Key, WebKitWebView* view, GtkBox* box, recovery::RecoverySettings settings);
    ~PageRecoveryView() override;
    PageRecoveryView(const PageRecoveryView&) = delete;
    PageRecoveryView& operator=(const PageRecoveryView&) = delete;

    // F5, Ctrl+R, the notice's button.
    void user_reload();
    // The window is going: nothing more is done with the view.
    void detach();

    [[nodiscard]] static bool is_reload_shortcut(const GdkEventKey& event);

private:
    void connect_signals();
    void load_changed(WebKitLoadEvent event);
    void load_failed(const char* uri, GError* error);
    [[nodiscard]] bool is_error_page(const char* uri) const;

    // recovery::PageActions
    void load(const std::string& url) override;
    void show_error_page(const std::string& html) override;
    void show_notice(const recovery::Notice& notice) override;
    void hide_notice() override;
    void set_timer(std::chrono::milliseconds delay) override;
    void cancel_timer() override;

    WebKitWebView* m_view;  // owned by GTK; null once detached
    GtkWidget* m_notice = nullptr;
    GtkWidget* m_notice_message = nullptr;
    GtkWidget* m_notice_detail = nullptr;
    GtkWidget* m_reload_button = nullptr;
    recovery::PageRecovery m_policy;
    guint m_timer = 0;
    gulong m_network_handler = 0;
    bool m_failed_this_load = false;  // the load that runs was judged a failure already
};

}  // namespace tarnwick::host::gtk
