#pragma once

// A window of the headless backend: no display, so its geometry is plain
// state, and its "web view" is a page that runs every batch it is handed by
// writing its events and replies into the application's record
// (headless_record.hpp). Everything else is the shared window's
// (HostedWindow): the page pump, the document its replies are for, the
// close and move handlers.
//
// Threads: as HostedWindow. The geometry is kept under a lock, so a test
// may read and change it from its own thread while the UI thread waits.

#include "host/headless/headless_record.hpp"
#include "host/hosted_window.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace tarnwick::host::headless::detail {

class HeadlessWindow final : public HostedWindow {
public:
    using Post = std::function<void(std::function<void()>)>;

    // UI thread. post runs a task on the UI thread later.
    HeadlessWindow(const WindowOptions& options, std::weak_ptr<WindowHost> host, Post post,
                   std::shared_ptr<Record> record);

    // UI thread: the page sends one bridge message (its JSON part) from
    // page_url.
    void page_sends(std::string_view page_url, std::string_view json_text) {
        message_from_page(page_url, document_token, json_text);
    }
    // The token of the one document the page shows.
    static constexpr std::string_view document_token = "00000000000000000000000000000001";
    // UI thread: the user closes the window: the close handlers run while
    // it still answers, then it is gone.
    void close();
    // UI thread: the page stops running its batches (it hangs): events then
    // wait in the outbox, up to its bound.
    void stall() { m_stalled = true; }

    // A headless window is as its configuration says from the start.
    void show() override {}
    void destroy() override;

    [[nodiscard]] Result<std::string> title() const override { return locked(m_title); }
    Status set_title(std::string_view title) override { return set(m_title, std::string(title)); }
    [[nodiscard]] std::string url() const override { return m_url; }

    [[nodiscard]] Result<bool> is_devtools_open() const override { return locked(m_devtools); }
    Status open_devtools() override { return set(m_devtools, true); }
    Status close_devtools() override { return set(m_devtools, false); }

    [[nodiscard]] Result<PhysicalSize> inner_size() const override { return locked(m_size); }
    [[nodiscard]] Result<PhysicalSize> outer_size() const override { return locked(m_size); }
    [[nodiscard]] Result<PhysicalPosition> inner_position() const override { return locked(m_position); }
    [[nodiscard]] Result<PhysicalPosition> outer_position() const override { return locked(m_position); }
    [[nodiscard]] Result<double> scale_factor() const override { return locked(1.0); }
    [[nodiscard]] Result<bool> is_maximized() const override { return locked(m_maximized); }
    [[nodiscard]] Result<bool> is_minimized() const override { return locked(false); }
    [[nodiscard]] Result<bool> is_visible() const override { return locked(m_visible); }
    [[nodiscard]] Result<bool> is_decorated() const override { return locked(m_decorated); }
    [[nodiscard]] Result<bool> is_fullscreen() const override { return locked(m_fullscreen); }
    [[nodiscard]] Result<bool> is_focused() const override { return locked(true); }
    [[nodiscard]] Result<bool> is_resizable() const override { return locked(true); }

    Status set_inner_size(LogicalSize size) override;
    // Tells the move handlers, as a window manager's move does.
    Status set_outer_position(PhysicalPosition position) override;
    Status set_maximized(bool maximized) override { return set(m_maximized, maximized); }
    Status set_visible(bool visible) override { return set(m_visible, visible); }
    Status set_decorated(bool decorated) override { return set(m_decorated, decorated); }
    Status set_fullscreen(bool fullscreen) override { return set(m_fullscreen, fullscreen); }
    Status set_focus() override { return m_alive ? Status{} : closed(); }

    [[nodiscard]] Result<std::vector<Monitor>> available_monitors() const override;
    [[nodiscard]] Result<std::optional<Monitor>> current_monitor() const override;
    [[nodiscard]] Result<std::optional<Monitor>> primary_monitor() const override;

private:
    // No one to ask: every question is answered no.
    [[nodiscard]] Result<Answer> ask_in_place(const std::string& title, const std::string& text) override;
    void ask_later(std::string title, std::string text, std::function<void(Result<Answer>)> done) override;

    void post_flush(std::function<void()> task) override { m_post(std::move(task)); }
    // The page runs the batch at once: its messages go into the record.
    void deliver_batch(std::string text, const std::string& document_token, std::function<void(bool)> done) override;

    // The native window goes: no more answers, and the host forgets it.
    void gone();

    template <class T>
    [[nodiscard]] Result<T> locked(const T& field) const {
        std::lock_guard lock(m_mutex);
        if (!m_alive) return closed();
        return field;
    }
    template <class T>
    [[nodiscard]] Status set(T& field, T value) {
        std::lock_guard lock(m_mutex);
        if (!m_alive) return closed();
        field = std::move(value);
        return {};
    }

    const std::string m_url;
    const Post m_post;
    const std::shared_ptr<Record> m_record;
    bool m_stalled = false;  // UI thread

    mutable std::mutex m_mutex;  // guards the geometry
    std::string m_title;
    PhysicalSize m_size;
    PhysicalPosition m_position;
    bool m_decorated = true;
    bool m_visible = true;
    bool m_maximized = false;
    bool m_fullscreen = false;
    bool m_devtools = false;
};

}  // namespace tarnwick::host::headless::detail
