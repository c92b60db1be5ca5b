// Loaded by WebKit into each web process (the backend names this module's
// folder before its first web view). It takes the batches of events and
// replies that the window sends and hands each to the page's bridge
// receiver with one function call.
//
// The first batch for a page comes as a user message with one end of a
// socket pair; the batches after it come over that socket, which this
// module watches on the web process's main thread. A user message passes
// two more threads on its way, WebKit's IPC thread on either side, and a
// key press waited for each of them to wake.
//
// Why not a script per batch: every batch was a new script that the engine
// compiled, ran and kept in its caches; under a flood of key presses that
// cost the web process both time and memory that it did not give back. A
// call of the one receiver with a string argument compiles nothing.
//
// Plain C API only: the module is loaded into a process of WebKit's and
// links nothing of ours.

#include "host/gtk/page_extension/page_message.hpp"

#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <string>

namespace {

using tarnwick::host::gtk::page_message::answer_type;
using tarnwick::host::gtk::page_message::batch_name;
using tarnwick::host::gtk::page_message::frame_answer;
using tarnwick::host::gtk::page_message::FrameReader;
using tarnwick::host::gtk::page_message::parameters_type;
using tarnwick::host::gtk::page_message::receiver_name;

// Calls window.__tarnwick_receive(token, text) in the main world of the top
// frame, as the script it replaces did; a page without the bridge (the
// receiver is installed at document start) is skipped.
void hand_to_page(WebKitWebPage* page, const char* token, GBytes* text) {
    // Deprecated since 2.40 with nothing in its place yet for a page whose
    // top frame is in this process, which ours always is.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitFrame* frame = webkit_web_page_get_main_frame(page);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (!frame) return;
    JSCContext* context = webkit_frame_get_js_context(frame);
    if (!context) return;
    JSCValue* receiver = jsc_context_get_value(context, receiver_name);
    if (receiver && jsc_value_is_function(receiver)) {
        JSCValue* token_value = jsc_value_new_string(context, token);
        JSCValue* text_value = jsc_value_new_string_from_bytes(context, text);
        JSCValue* result =
            jsc_value_function_call(receiver, JSC_TYPE_VALUE, token_value, JSC_TYPE_VALUE, text_value, G_TYPE_NONE);
        if (result) g_object_unref(result);
        g_object_unref(text_value);
        g_object_unref(token_value);
        // The receiver catches what its handlers throw; anything else it
        // throws must not stay on the context for the next call.
        jsc_context_clear_exception(context);
    }
    if (receiver) g_object_unref(receiver);
    g_object_unref(context);
}

// The page's channel: kept on the page object, so that it goes with the
// page and a new channel for the same page replaces the old one.
constexpr const char* channel_key = "tarnwick-channel";

struct Channel {
    WebKitWebPage* page;
    int fd;
    std::string token;
    guint source = 0;
    FrameReader frames;
};

void close_channel(gpointer data) {
    auto* channel = static_cast<Channel*>(data);
    if (channel->source != 0) g_source_remove(channel->source);
    close(channel->fd);
    delete channel;
}

// Web process main thread, when the channel has bytes or its other end
// closed (the window made a new channel, or the program ended).
gboolean channel_ready(gint, GIOCondition, gpointer data) {
    auto* channel = static_cast<Channel*>(data);
    bool open = true;
    for (;;) {
        char buffer[65536];
        const ssize_t n = read(channel->fd, buffer, sizeof buffer);
        if (n > 0) {
            channel->frames.take(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        open = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        break;
    }
    // Every complete frame is run, even from a channel that has just closed:
    // the window counts a batch it sent as run once the channel is gone.
    std::string_view text;
    while (channel->frames.next(text)) {
        GBytes* bytes = g_bytes_new(text.data(), text.size());
        hand_to_page(channel->page, channel->token.c_str(), bytes);
        g_bytes_unref(bytes);
        if (open && send(channel->fd, &frame_answer, 1, MSG_NOSIGNAL) != 1) open = false;
    }
    if (open) return G_SOURCE_CONTINUE;
    // The source ends with this call; the page lets go of the channel.
    channel->source = 0;
    g_object_set_data(G_OBJECT(channel->page), channel_key, nullptr);
    return G_SOURCE_REMOVE;
}

// Takes the descriptor the message carries, if any, as the page's channel.
bool take_channel(WebKitWebPage* page, WebKitUserMessage* message, const char* token) {
    GUnixFDList* fds = webkit_user_message_get_fd_list(message);
    if (!fds || g_unix_fd_list_get_length(fds) != 1) return false;
    const int fd = g_unix_fd_list_get(fds, 0, nullptr);  // a duplicate, ours to close
    if (fd < 0) return false;
    if (!g_unix_set_fd_nonblocking(fd, TRUE, nullptr)) {
        close(fd);
        return false;
    }
    auto* channel = new Channel{page, fd, token, 0, {}};
    channel->source =
        g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), channel_ready, channel);
    // The page holds the channel (it ends with the page); a channel it held
    // before is closed.
    g_object_set_data_full(G_OBJECT(page), channel_key, channel, close_channel);
    return true;
}

gboolean user_message_received(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), batch_name) != 0) return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    bool channel_taken = false;
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE(parameters_type))) {
        const char* token = nullptr;
        GVariant* text = nullptr;
        g_variant_get(parameters, "(&s@ay)", &token, &text);
        channel_taken = take_channel(page, message, token);
        GBytes* bytes = g_variant_get_data_as_bytes(text);
        hand_to_page(page, token, bytes);
        g_bytes_unref(bytes);
        g_variant_unref(text);
    }
    // The window sends its next batch once this one is answered: the page
    // has run it.
    webkit_user_message_send_reply(
        message, webkit_user_message_new(batch_name, g_variant_new(answer_type, static_cast<gboolean>(channel_taken))));
    return TRUE;
}

void page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(user_message_received), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(extension, "page-created", G_CALLBACK(page_created), nullptr);
}
