#pragma once

// What a window does when its page goes away: the web process that draws it
// ends (a crash, the memory limit, the runtime's own end), its load fails
// (no connection, a name that does not resolve, TLS, an HTTP error status
// on the main document) or it makes no progress. One policy for every
// backend: the backend reports what its web view tells it, and carries out
// what the policy asks through PageActions.
//
//  - A process that ended: one log line with the reason, and the page is
//    loaded again. The third end within a minute stops that: the window
//    shows a notice ("The page stopped unexpectedly", a Reload button and
//    where the log is) until the user reloads.
//  - A load that fails or makes no progress for 30 s: the
//    program's own error page (error_page.hpp), and the load is tried again
//    by itself after 1 s, then 2, 4, ... at most `longest_pause`; at once
//    when the system says the network is back.
//  - The user's reload (F5, Ctrl+R, the menu) loads the page again at any
//    time, and clears the count of ends and the pauses.
//
// Threads: UI thread only, like the web view it follows. Time is given by
// the caller (`now`), so the policy itself reads no clock.

#include "host/recovery/error_page.hpp"

#include <chrono>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::host::recovery {

using Clock = std::chrono::steady_clock;

// The notice of a page that keeps stopping, shown in the window with a
// Reload button.
struct Notice {
    std::string message;   // "The page stopped unexpectedly"
    std::string detail{};  // where the log is, or empty
};

// What the policy asks of the window. UI thread; owned by the backend.
class PageActions {
public:
    virtual ~PageActions() = default;
    // Loads url in the web view (a new web process if the old one ended).
    virtual void load(const std::string& url) = 0;
    // Shows the program's own page: html, as a document of no origin the
    // page bridge answers (error_page_url), so it can call nothing native.
    virtual void show_error_page(const std::string& html) = 0;
    virtual void show_notice(const Notice& notice) = 0;
    virtual void hide_notice() = 0;
    // Calls PageRecovery::on_timer after delay, replacing a timer set
    // before; cancel_timer drops it.
    virtual void set_timer(std::chrono::milliseconds delay) = 0;
    virtual void cancel_timer() = 0;
};

struct RecoverySettings {
    std::string page_url;      // the page the window shows
    std::string product_name;  // "Tarnwick"
    bool hosted = true;        // the hosted service (release), or a development page
    std::optional<std::filesystem::path> log_file{};
    // How long a load may make no progress (development builds let the
    // end-to-end tests shorten it).
    std::chrono::seconds stall_limit = std::chrono::seconds(30);
};

class PageRecovery {
public:
    static constexpr auto termination_window = std::chrono::minutes(1);
    static constexpr std::size_t terminations_allowed = 2;  // the third within the window stops reloading
    static constexpr auto first_pause = std::chrono::seconds(1);
    static constexpr auto longest_pause = std::chrono::seconds(30);

    PageRecovery(RecoverySettings settings, PageActions& actions);

    // The backend's signals. url is the address of the main document's load;
    // loads of the error page itself (error_page_url) are not reported.
    //
    // A load of the main document began: the program's or the page's own.
    void load_started(std::string_view url, Clock::time_point now);
    // The load made progress (bytes, the document committed).
    void load_progressed(Clock::time_point now);
    // The main document is now url (its first bytes arrived).
    void load_committed(std::string_view url, Clock::time_point now);
    void load_finished(Clock::time_point now);
    void load_failed(const LoadFailure& failure, Clock::time_point now);
    // The web process (Windows: a render process, or the browser process
    // once the web view is made again) ended; reason in words.
    void process_terminated(std::string_view reason, Clock::time_point now);
    // The system reports a network connection again.
    void network_available(Clock::time_point now);
    // F5, Ctrl+R, the menu's reload.
    void user_reload(Clock::time_point now);
    void on_timer(Clock::time_point now);

    // The address the page is loaded from again: its last document of the
    // page's own, or the configured page.
    [[nodiscard]] const std::string& page_url() const { return m_url; }
    // The pause before the next try after a failure now.
    [[nodiscard]] std::chrono::seconds next_pause() const;
    // Whether the window shows the notice and reloads nothing by itself.
    [[nodiscard]] bool stopped() const { return m_state == State::stopped; }
    [[nodiscard]] bool showing_error_page() const { return m_state == State::error_page; }

private:
    enum class State { loading, loaded, error_page, stopped };

    void reload(Clock::time_point now);
    void fail(const LoadFailure& failure);

    const RecoverySettings m_settings;
    PageActions& m_actions;
    State m_state = State::loading;
    std::string m_url;
    std::deque<Clock::time_point> m_terminations;  // within the last termination_window
    unsigned m_failures = 0;                       // in a row, since the last load that finished
};

}  // namespace tarnwick::host::recovery
