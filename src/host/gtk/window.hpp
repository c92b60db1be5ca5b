#pragma once

// One GTK window with its menu bar and WebKit web view, as a host::Window.
// The window itself is in window.cpp, its web view in window_web_view.cpp,
// its geometry in window_geometry.cpp, and what other threads ask of it
// (events, questions) in window_events.cpp.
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

#include "host/bridge/flush_pacing.hpp"
#include "host/bridge/outbox.hpp"
#include "host/config.hpp"
#include "host/gtk/devtools.hpp"
#include "host/gtk/downloads.hpp"
#include "host/gtk/page_delivery.hpp"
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

class WebWindow final : public HostedWindow, public std::enable_shared_from_this<WebWindow> {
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
    // Any thread: queues an event for the page (see bridge::Outbox); it is
    // handed over later on the UI thread, if the page shown then may receive
    // events. An error once the window is destroyed or when the page has
    // too many events waiting.
    Status queue_event(std::string_view event, const json::value& payload, const std::optional<std::string>& source);

    // UI thread: the native window, to own dialogs; null once it is gone.
    [[nodiscard]] GtkWindow* gtk_window() const { return m_alive ? GTK_WINDOW(m_window) : nullptr; }

    Status emit(std::string_view event, json::value payload) override;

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
    // window.cpp
    [[nodiscard]] Status build(const WindowOptions& options);
    void connect_signals();
    void perform(StandardItem item);
    void window_destroyed();
    // window_web_view.cpp
    [[nodiscard]] Status build_web_view(GtkBox* box);
    void connect_web_view_signals();
    void page_message(std::string_view json_text);
    // Asks the UI thread, ahead of other UI work, for a flush: `owed` when
    // the outbox asked for one, `urgent` when a reply waits. The flush runs
    // when the pacing allows; flush() hands the page whatever its outbox
    // holds as one script.
    void request_flush(bool owed, bool urgent);
    void schedule_flush(bool owed, bool urgent);  // UI thread
    std::size_t flush();                          // the messages of the batch that left
    void load_changed(WebKitLoadEvent event);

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
    std::optional<Downloads> m_downloads;  // made with the web view

    // The document shown: its URL as of its commit (or a same-document
    // navigation), and a count of commits so that replies meant for an
    // earlier document are dropped.
    std::string m_document_uri;
    std::uint64_t m_generation = 0;
    bool m_provisional = false;
    bool m_page_has_spoken = false;  // for the start-up trace

    // Events and replies on their way into the page, and when the next
    // batch may leave (UI thread; a timer is armed for a later flush).
    bridge::Outbox m_outbox;
    std::optional<PageDelivery> m_delivery;  // made with the web view
    bridge::FlushPacing m_pacing;
    bool m_flush_timer_armed = false;

    GdkWindowState m_state{};
};

}  // namespace tarnwick::host::gtk
