#pragma once

// One GTK window with its menu bar and WebKit web view, as a host::Window.
// The window itself is in window.cpp, its web view in window_web_view.cpp,
// its geometry in window_geometry.cpp, and the question box that other
// threads ask for in window_events.cpp. Its page pump is HostedWindow's.
//
// Threads: label(), emit(), emit_from() and ask() may be called from any
// thread (ask() also on the UI thread, where it answers through a nested
// main loop); everything else on the UI thread. Once the window is
// destroyed, every method answers with an error.
//
// Lifetime: GTK owns the widgets; the application keeps this object until
// the window's "destroy" signal, and handles may keep it longer. It holds no
// GObject reference of its own, so dropping the last handle on another
// thread touches no GTK state.

#include "host/config.hpp"
#include "host/gtk/devtools.hpp"
#include "host/gtk/downloads.hpp"
#include "host/gtk/page_delivery.hpp"
#include "host/gtk/page_recovery.hpp"
#include "host/hosted_window.hpp"
#include "host/menu.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::host::gtk {

class WebWindow final : public HostedWindow {
    struct Key {
        explicit Key() = default;
    };

public:
    // UI thread. Builds the window and starts loading its page; the window
    // is shown by show().
    [[nodiscard]] static Result<std::shared_ptr<WebWindow>> create(const WindowOptions& options,
                                                                   std::weak_ptr<WindowHost> host);
    WebWindow(Key, const WindowOptions& options, std::weak_ptr<WindowHost> host);
    ~WebWindow() override = default;
    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;

    void show() override;
    // Destroys the widgets.
    void destroy() override;

    // UI thread: the native window, to own dialogs; null once it is gone.
    [[nodiscard]] GtkWindow* gtk_window() const { return m_alive ? GTK_WINDOW(m_window) : nullptr; }

    [[nodiscard]] Result<std::string> title() const override;
    Status set_title(std::string_view title) override;
    [[nodiscard]] std::string url() const override;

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

private:
    [[nodiscard]] std::shared_ptr<WebWindow> shared_self() {
        return std::static_pointer_cast<WebWindow>(shared_from_this());
    }
    [[nodiscard]] std::weak_ptr<WebWindow> weak_self() { return shared_self(); }

    // window.cpp
    [[nodiscard]] Status build(const WindowOptions& options);
    void connect_signals();
    void perform(StandardItem item);
    void window_destroyed();
    // window_web_view.cpp
    [[nodiscard]] Status build_web_view(GtkBox* box);
    void connect_web_view_signals();
    void page_message(std::string_view document_token, std::string_view json_text);
    void load_changed(WebKitLoadEvent event);
    // The page pump's native part: batches go to the module in the web
    // process (PageDelivery), and flushes run ahead of other UI work.
    void post_flush(std::function<void()> task) override;
    void post_flush_after(std::chrono::microseconds delay, std::function<void()> task) override;
    void deliver_batch(std::string text, const std::string& document_token,
                       std::function<void(bool taken)> done) override;

    // window_events.cpp
    [[nodiscard]] Result<Answer> ask_in_place(const std::string& title, const std::string& text) override;
    void ask_later(std::string title, std::string text, std::function<void(Result<Answer>)> done) override;

    // Every UI-thread operation goes through here (HostedWindow::guarded).
    template <class Op>
    [[nodiscard]] auto with_window(Op op) const {
        return guarded(m_alive.load(), m_window ? GTK_WINDOW(m_window) : nullptr, op);
    }
    [[nodiscard]] int chrome_height() const;  // the menu bar above the web view, logical pixels
    [[nodiscard]] int scale() const;
    [[nodiscard]] Status positions_available() const;

    // Owned by GTK; null once the window is destroyed.
    GtkWidget* m_window = nullptr;
    GtkWidget* m_menu_bar = nullptr;
    WebKitWebView* m_view = nullptr;
    std::optional<DevTools> m_devtools;
    std::optional<Downloads> m_downloads;          // made with the web view
    std::shared_ptr<PageRecoveryView> m_recovery;  // made with the web view

    // The URL of the document shown, as of its commit (or a same-document
    // navigation); each commit is a new document for the page pump.
    std::string m_document_uri;
    bool m_provisional = false;
    bool m_page_has_spoken = false;  // for the start-up trace

    std::optional<PageDelivery> m_delivery;  // made with the web view

    GdkWindowState m_state{};
};

}  // namespace tarnwick::host::gtk
