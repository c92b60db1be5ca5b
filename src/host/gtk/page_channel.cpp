#include "host/gtk/page_channel.hpp"

#include "host/gtk/page_extension/page_message.hpp"

#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace tarnwick::host::gtk {
namespace {

// The batches on their way when the channel closed: the module may have
// run them, and no answer will say.
void run_all(const std::deque<std::function<void(bool)>>& dones) {
    for (auto& done : dones)
        if (done) done(true);
}

}  // namespace

Result<PageChannel::Opened> PageChannel::open() {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return fail("no socket pair for the page", std::error_code(errno, std::system_category()));
    // Only the window's end is non-blocking: the module sets its own.
    GError* error = nullptr;
    if (!g_unix_set_fd_nonblocking(pair[0], TRUE, &error)) {
        std::string message = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        ::close(pair[0]);
        ::close(pair[1]);
        return fail("no socket pair for the page", message);
    }
    std::unique_ptr<PageChannel> channel(new PageChannel(pair[0]));
    return Opened{std::move(channel), pair[1]};
}

PageChannel::PageChannel(int fd) : m_fd(fd) {
    // The answers come before the UI thread's other work, as the tasks the
    // server's workers post for it do (ui_thread.hpp): the next batch waits
    // for them.
    m_read_source = g_unix_fd_add_full(G_PRIORITY_HIGH, m_fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                       readable, this, nullptr);
}

PageChannel::~PageChannel() { close(); }

void PageChannel::send(std::string_view text, std::function<void(bool)> done) {
    m_waiting.push_back(std::move(done));
    if (m_fd < 0) return close();
    const auto header = page_message::frame_header(text.size());
    m_out.append(header.data(), header.size());
    m_out.append(text);
    if (!write_out()) close();
}

bool PageChannel::write_out() {
    while (m_out_start < m_out.size()) {
        const ssize_t n = ::send(m_fd, m_out.data() + m_out_start, m_out.size() - m_out_start, MSG_NOSIGNAL);
        if (n > 0) {
            m_out_start += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The web process is behind: the rest goes when it has read.
            if (m_write_source == 0)
                m_write_source = g_unix_fd_add_full(G_PRIORITY_HIGH, m_fd, G_IO_OUT, writable, this, nullptr);
            return true;
        }
        return false;
    }
    m_out.clear();
    m_out_start = 0;
    return true;
}

gboolean PageChannel::writable(gint, GIOCondition, gpointer data) {
    auto* self = static_cast<PageChannel*>(data);
    self->m_write_source = 0;  // this source ends here; write_out() adds a new one if the rest still does not fit
    if (!self->write_out()) self->close();
    return G_SOURCE_REMOVE;
}

gboolean PageChannel::readable(gint, GIOCondition, gpointer data) {
    auto* self = static_cast<PageChannel*>(data);
    // A done may end the window and with it this channel: they run last,
    // once nothing of the channel is needed any more.
    std::deque<std::pair<std::function<void(bool)>, bool>> answered;
    bool open = true;
    for (;;) {
        char buffer[256];
        const ssize_t n = ::read(self->m_fd, buffer, sizeof buffer);
        if (n > 0) {
            for (ssize_t i = 0; i < n && !self->m_waiting.empty(); ++i) {
                answered.emplace_back(std::move(self->m_waiting.front()), buffer[i] == page_message::frame_answer);
                self->m_waiting.pop_front();
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        open = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        break;
    }
    if (!open) {
        // The other end is gone: so is whatever it had not answered.
        self->m_read_source = 0;  // this source ends with this call
        self->close_quietly();
        for (auto& done : self->m_waiting) answered.emplace_back(std::move(done), true);
        self->m_waiting.clear();
    }
    for (auto& [done, taken] : answered)
        if (done) done(taken);
    return open ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void PageChannel::close_quietly() {
    if (m_read_source != 0) g_source_remove(m_read_source);
    if (m_write_source != 0) g_source_remove(m_write_source);
    m_read_source = 0;
    m_write_source = 0;
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_out.clear();
    m_out_start = 0;
}

void PageChannel::close() {
    close_quietly();
    std::deque<std::function<void(bool)>> waiting;
    waiting.swap(m_waiting);
    run_all(waiting);
}

}  // namespace tarnwick::host::gtk
