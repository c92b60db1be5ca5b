// Loaded by WebKit into each web process (the backend names this module's
// folder before its first web view). It injects the page bridge into each
// top-level document, with a document token of its own, and hands the
// batches of events and replies that the window sends to the bridge
// receiver of the document they are for, with one function call.
//
// Why here: the window learns that its view shows another document only
// after the web process has made it, and a batch sent for the document
// before reached the new one, whose own scripts could read it. This module
// makes each document's token where the document is made, so a batch for a
// document that has gone is dropped (and answered as such) before any
// script of the page sees it.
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
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

using tarnwick::host::gtk::page_message::answer_type;
using tarnwick::host::gtk::page_message::batch_name;
using tarnwick::host::gtk::page_message::document_token_placeholder;
using tarnwick::host::gtk::page_message::frame_answer;
using tarnwick::host::gtk::page_message::frame_dropped;
using tarnwick::host::gtk::page_message::FrameReader;
using tarnwick::host::gtk::page_message::initialization_type;
using tarnwick::host::gtk::page_message::parameters_type;
using tarnwick::host::gtk::page_message::receiver_name;

// What the module keeps: the bridge script, as the window gave it.
struct Module {
    std::string script;
};

// The token of the document the page shows now, kept on the page object;
// none before its first document, or when no token could be drawn.
constexpr const char* document_key = "tarnwick-document";

const char* document_token(WebKitWebPage* page) {
    return static_cast<const char*>(g_object_get_data(G_OBJECT(page), document_key));
}

bool is_document_shown(WebKitWebPage* page, const char* token) {
    const char* current = document_token(page);
    return current && token && std::strcmp(current, token) == 0;
}

// 128 random bits as 32 hex digits, from the system's random source; empty
// if it fails.
std::string new_token() {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        got += static_cast<std::size_t>(n);
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char byte : bytes) {
        token += hex[byte >> 4];
        token += hex[byte & 0xF];
    }
    return token;
}

// A new top-level document: its token, and the bridge run in it before any
// script of its own (the window object has just been made for it).
void window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer data) {
    if (!webkit_frame_is_main_frame(frame)) return;
    const auto* module = static_cast<const Module*>(data);
    std::string token = new_token();
    // Without a token the page gets no bridge from here, and no batch: the
    // window learns of no document it could address.
    g_object_set_data_full(G_OBJECT(page), document_key, token.empty() ? nullptr : g_strdup(token.c_str()), g_free);
    if (token.empty()) return;
    std::string script = module->script;
    if (auto at = script.find(document_token_placeholder); at != std::string::npos)
        script.replace(at, std::strlen(document_token_placeholder), token);
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    if (!context) return;
    JSCValue* result = jsc_context_evaluate(context, script.data(), static_cast<gssize>(script.size()));
    if (result) g_object_unref(result);
    jsc_context_clear_exception(context);
    g_object_unref(context);
}

// Calls window.__tarnwick_receive(token, text) in the main world of the top
// frame; true when the bridge there took it (the token is its document's).
bool hand_to_page(WebKitWebPage* page, const char* token, GBytes* text) {
    // Deprecated since 2.40 with nothing in its place yet for a page whose
    // top frame is in this process, which ours always is.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitFrame* frame = webkit_web_page_get_main_frame(page);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (!frame) return false;
    JSCContext* context = webkit_frame_get_js_context(frame);
    if (!context) return false;
    bool taken = false;
    JSCValue* receiver = jsc_context_get_value(context, receiver_name);
    if (receiver && jsc_value_is_function(receiver)) {
        JSCValue* token_value = jsc_value_new_string(context, token);
        JSCValue* text_value = jsc_value_new_string_from_bytes(context, text);
        JSCValue* result =
            jsc_value_function_call(receiver, JSC_TYPE_VALUE, token_value, JSC_TYPE_VALUE, text_value, G_TYPE_NONE);
        if (result) {
            taken = jsc_value_is_boolean(result) && jsc_value_to_boolean(result);
            g_object_unref(result);
        }
        g_object_unref(text_value);
        g_object_unref(token_value);
        // The receiver catches what its handlers throw; anything else it
        // throws must not stay on the context for the next call.
        jsc_context_clear_exception(context);
    }
    if (receiver) g_object_unref(receiver);
    g_object_unref(context);
    return taken;
}

// The page's channel: kept on the page object, so that it goes with the
// page and a new channel for the same page replaces the old one.
constexpr const char* channel_key = "tarnwick-channel";

// A channel serves the one document whose first batch brought it.
struct Channel {
    WebKitWebPage* page;
    int fd;
    std::string token;  // that document's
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
        bool taken = false;
        if (is_document_shown(channel->page, channel->token.c_str())) {
            GBytes* bytes = g_bytes_new(text.data(), text.size());
            taken = hand_to_page(channel->page, channel->token.c_str(), bytes);
            g_bytes_unref(bytes);
        }
        const char answer = taken ? frame_answer : frame_dropped;
        if (open && send(channel->fd, &answer, 1, MSG_NOSIGNAL) != 1) open = false;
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
    bool taken = false;
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE(parameters_type))) {
        const char* token = nullptr;
        GVariant* text = nullptr;
        g_variant_get(parameters, "(&s@ay)", &token, &text);
        // A batch for a document that has gone is dropped unread; its
        // answer says so, and the channel it brought is not taken.
        if (is_document_shown(page, token)) {
            channel_taken = take_channel(page, message, token);
            GBytes* bytes = g_variant_get_data_as_bytes(text);
            taken = hand_to_page(page, token, bytes);
            g_bytes_unref(bytes);
        }
        g_variant_unref(text);
    }
    // The window sends its next batch once this one is answered: the page
    // has run it, or could not.
    webkit_user_message_send_reply(
        message, webkit_user_message_new(batch_name, g_variant_new(answer_type, static_cast<gboolean>(channel_taken),
                                                                   static_cast<gboolean>(taken))));
    return TRUE;
}

void page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(user_message_received), nullptr);
}

}  // namespace

// Without the bridge script the module takes no batch: the window then
// sends them as scripts, to the bridge it injects itself.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* user_data) {
    auto* data = const_cast<GVariant*>(user_data);
    if (!data || !g_variant_is_of_type(data, G_VARIANT_TYPE(initialization_type))) return;
    // Lives as long as the web process: the signals below hold it.
    auto* module = new Module{g_variant_get_string(data, nullptr)};
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(window_object_cleared),
                     module);
    g_signal_connect(extension, "page-created", G_CALLBACK(page_created), nullptr);
}
