#pragma once

// What one window's page is sent: events emitted from any thread and the
// replies to the page's calls, queued in order and handed to the page in
// batches: one batch carries everything that waits, and the next batch
// leaves only once the page has run the one before. Shared by every backend;
// a backend posts flush() to its UI thread when push_* asks for it, hands
// the page the batch that flush() returns (the GTK backend as a message to
// its module in the web process, or as a script), and calls delivered()
// when the page has run it (see docs/page-bridge.md).
//
// Why: one script run per event cost the UI thread and the web process a
// round trip each, and under a flood of key presses the web view's own queue
// of scripts grew without bound. Now the events wait here, up to a bound,
// while the page works through the batch before; past the bound an emit
// fails at once, and the emitter learns it.
//
// Two kinds of event are treated apart, so that a flood of progress can
// never crowd out the outcome it leads to: consecutive waiting
// "download-progress" events of one download (same source, same
// contentLength) become one, their chunkLength added, so the page's sum
// still equals the body; and "update-status" events are never refused for
// a full queue (there is one per check, a handful at most).
//
// Threads: push_event and push_reply from any thread; flush and delivered
// on the UI thread. Nothing here blocks on the page.

#include "core/error.hpp"
#include "core/json.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::host::bridge {

// What one flush hands to the page: the "batch" message's JSON text, and
// how many messages it carries (the pacing of the next batch depends on
// it).
struct Batch {
    std::string text;
    std::size_t messages = 0;
};

// Events emitted while the window shows no document of its page that may
// receive them (the first load, a load after the web process ended, the
// error page) are held rather than dropped: a key press or a sign-in made
// while the page loads would be lost otherwise. When the next such document
// listens to an event (its "listen" call), the held events of that name
// go to it, in order, after the answer to that call. At most `hold_limit`
// are held, for at most `hold_time`; past either bound they are dropped,
// with one warn line that counts them; held progress of one download is
// joined as waiting progress is, and a status event is held past the count.
class Outbox {
public:
    using Clock = std::chrono::steady_clock;

    // Events that may wait for one page; a page that has not run its last
    // batch by then is not keeping up.
    static constexpr std::size_t default_event_limit = 4096;
    static constexpr std::size_t hold_limit = 256;
    static constexpr std::chrono::seconds hold_time{10};
    // The updater's events (desktop/updater/updater.hpp names them too).
    static constexpr std::string_view progress_event = "download-progress";
    static constexpr std::string_view status_event = "update-status";

    explicit Outbox(std::string window_label, std::size_t event_limit = default_event_limit);

    // Any thread. Queues the event (source: the emitting window's label,
    // none for application-wide events); fails when event_limit events
    // already wait, except for a status event, and a progress event that
    // joins the one waiting before it. True when the caller must post one
    // flush(): nothing
    // waited and no batch was on its way. Later pushes answer false until
    // that flush has run (they go with it) or, while a batch is on its way,
    // until it has been delivered (they go with the next).
    [[nodiscard]] Result<bool> push_event(std::string_view event, const std::optional<std::string>& source,
                                          const json::value& payload);
    // Any thread. Queues the reply to call `id` of the document numbered
    // `document` (a count of the documents the window has shown). Replies
    // answer the page's own calls and are never refused. True as for
    // push_event.
    [[nodiscard]] bool push_reply(std::uint64_t document, std::uint64_t id, bool ok, const json::value& value);

    // UI thread. Takes what waits, in order, into the one batch for the
    // page showing document number `document`: replies to calls of another
    // document are left out; events are held (see above) unless
    // events_allowed (a live document that may use the event channel). A reply ends the batch; what follows
    // it waits for the next. The batch is then on its way: call delivered()
    // once the page has run it. Nothing when nothing was for the page; the
    // outbox is then idle.
    // With hold false, events that may not be handed over are dropped (one
    // warn line) instead of held.
    [[nodiscard]] std::optional<Batch> flush(std::uint64_t document, bool events_allowed, bool hold = true);
    // UI thread. The page has run the batch of the last flush (or it could
    // not run). True when more waits and the caller must post a flush.
    [[nodiscard]] bool delivered();

    // UI thread. The document shown, which may receive events, listens to
    // event now: the held events of that name wait again, after what waits
    // now. True when the caller must post a flush.
    [[nodiscard]] bool release(std::string_view event, Clock::time_point now = Clock::now());
    // UI thread. As release, for every held event: the document they were
    // held from is shown again (a navigation away from it made no new
    // document).
    [[nodiscard]] bool release_all(Clock::time_point now = Clock::now());
    // UI thread. Drops the events that wait (not the replies, nor the held
    // events), with one warn line that gives why; how many.
    std::size_t drop_events(std::string_view why);
    // UI thread. Drops the held events older than hold_time (one warn
    // line); when the oldest that stays will be due, if any is held.
    std::optional<Clock::time_point> expire(Clock::time_point now = Clock::now());

    // Any thread: events waiting (not counting a batch on its way, nor those
    // held).
    [[nodiscard]] std::size_t events_waiting() const;
    [[nodiscard]] std::size_t events_held() const;
    // Any thread: whether a reply waits (the page is waiting for it, so its
    // batch should not be held back).
    [[nodiscard]] bool reply_waiting() const;

private:
    // A waiting progress event, which later ones of the same download may
    // join while it waits.
    struct Progress {
        std::optional<std::string> source;
        json::value content_length;
        std::uint64_t chunk_length = 0;
    };
    struct Message {
        std::string json;                       // the message object, written when it was queued
        std::optional<std::uint64_t> document;  // set for replies
        std::string event{};                    // an event's name
        std::optional<Progress> progress{};     // set for a progress event that others may join
    };
    // The progress event's parts, when the payload is one: an object with an
    // unsigned "chunkLength" and a "contentLength".
    // Under the lock: adds `more` to `into` when both are the same
    // download's progress; false otherwise.
    [[nodiscard]] static bool join_progress(Message& into, const Progress& more, std::string_view event);
    [[nodiscard]] static std::optional<Progress> progress_of(std::string_view event,
                                                             const std::optional<std::string>& source,
                                                             const json::value& payload);
    struct Held {
        Message message;
        Clock::time_point since;
    };
    [[nodiscard]] bool queued_locked();
    // release and release_all: the held events of that name, or all.
    [[nodiscard]] bool release_matching(const std::string_view* event, Clock::time_point now);
    // Under the lock: drops what is past hold_time; how many.
    std::size_t expire_locked(Clock::time_point now);
    void log_dropped(std::size_t dropped, std::string_view why) const;

    const std::string m_label;
    const std::size_t m_event_limit;

    mutable std::mutex m_mutex;
    std::deque<Message> m_waiting;
    std::deque<Held> m_held;
    std::size_t m_events = 0;     // events among m_waiting
    std::size_t m_replies = 0;    // replies among m_waiting
    bool m_flush_posted = false;  // a flush will run
    bool m_on_its_way = false;    // a batch is with the page
};

}  // namespace tarnwick::host::bridge
