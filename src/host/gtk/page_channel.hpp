#pragma once

// The window's end of the channel to the module in the web process
// (page_extension/): a socket pair whose other end goes to the web process
// with a batch sent as a user message. Over it the window sends its later
// batches as frames (page_extension/page_message.hpp); the module answers
// each one once the page has run it. It wakes the web process's main
// thread directly, where a user message passes WebKit's IPC thread on
// either side first.
//
// UI thread only: its descriptor is watched on the default main context.

#include "core/error.hpp"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <glib.h>

namespace tarnwick::host::gtk {

class PageChannel {
public:
    struct Opened {
        std::unique_ptr<PageChannel> channel;
        int peer;  // the web process's end, for the caller to hand over and close
    };
    static Result<Opened> open();

    // Closes the channel (close()).
    ~PageChannel();
    PageChannel(const PageChannel&) = delete;
    PageChannel& operator=(const PageChannel&) = delete;

    // Sends a batch; done runs once, when the module answers: taken true
    // when the page has run it, false when the document it was for had gone;
    // or, with true, when the channel closes before that (the module may
    // have run it).
    void send(std::string_view text, std::function<void(bool taken)> done);

    // False once the channel has closed: its other end was closed (the
    // page or its web process went), a write failed, or close() was called.
    [[nodiscard]] bool is_open() const { return m_fd >= 0; }
    // Batches sent and not yet answered.
    [[nodiscard]] std::size_t on_their_way() const { return m_waiting.size(); }

    // Stops watching, closes the descriptor and runs the done of every
    // batch still on its way: the module may or may not have run it.
    void close();

private:
    explicit PageChannel(int fd);
    static gboolean readable(gint fd, GIOCondition condition, gpointer self);
    static gboolean writable(gint fd, GIOCondition condition, gpointer self);
    // Writes what it can of m_out; false when the channel failed.
    bool write_out();
    // Stops watching and closes the descriptor; the batches on their way
    // stay in m_waiting.
    void close_quietly();

    int m_fd;
    guint m_read_source = 0;
    guint m_write_source = 0;
    std::string m_out;  // what the socket did not take yet
    std::size_t m_out_start = 0;
    std::deque<std::function<void(bool)>> m_waiting;  // done of each batch on its way, oldest first
};

}  // namespace tarnwick::host::gtk
