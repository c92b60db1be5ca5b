#include "host/gtk/page_delivery.hpp"

#include "core/log.hpp"
#include "host/bridge/protocol.hpp"
#include "host/gtk/compat.hpp"
#include "host/gtk/page_channel.hpp"
#include "host/gtk/page_extension/page_message.hpp"
#include "platform/executable_dir.hpp"

#include <gio/gunixfdlist.h>

#include <filesystem>
#include <system_error>

namespace tarnwick::host::gtk {
namespace {

constexpr std::string_view log_target = "tarnwick::host::gtk";
static_assert(std::string_view(page_message::document_token_placeholder) == bridge::document_token_placeholder);

}  // namespace

struct PageDelivery::State {
    WebKitWebView* view = nullptr;
    // Cleared for good when the web process answers that nothing took the
    // message: the module is not loaded there.
    bool by_message = true;
    // The channel offered with the last user message, and whether the
    // module took it; batches go over it only then.
    std::unique_ptr<PageChannel> channel;
    bool channel_taken = false;
    // Counts the channels offered and the documents committed: the answer
    // about a channel that a later one or a new document has replaced says
    // nothing about the channel of now.
    std::uint64_t offer = 0;
};

namespace {

// One batch on its way by message: what the answer needs, and what the
// script that replaces the message needs if nothing in the web process
// took it.
struct InFlight {
    std::shared_ptr<PageDelivery::State> state;
    std::uint64_t offer;
    std::string document_token;
    GBytes* text;
    std::function<void(bool)> done;
};

GBytes* bytes_of(std::string text) {
    auto* owned = new std::string(std::move(text));
    return g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
}

std::string_view text_of(GBytes* bytes) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    return {data, size};
}

// The way without the module: a script that calls the page's receiver.
void deliver_as_script(WebKitWebView* view, std::string_view document_token, std::string_view text,
                       std::function<void(bool)> done) {
    compat::evaluate_script(view, bridge::text_script(document_token, text), std::move(done));
}

void answered(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<InFlight> batch(static_cast<InFlight*>(data));
    auto* view = WEBKIT_WEB_VIEW(source);
    GError* error = nullptr;
    WebKitUserMessage* answer = webkit_web_view_send_message_to_page_finish(view, result, &error);
    gboolean channel_taken = FALSE;
    gboolean taken = FALSE;
    if (answer) {
        GVariant* parameters = webkit_user_message_get_parameters(answer);
        if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE(page_message::answer_type)))
            g_variant_get(parameters, "(bb)", &channel_taken, &taken);
        g_object_unref(answer);
    }
    const bool unhandled =
        error && g_error_matches(error, WEBKIT_USER_MESSAGE_ERROR, WEBKIT_USER_MESSAGE_UNHANDLED_MESSAGE);
    if (error && !unhandled) log::debug(log_target, "batch for the page not delivered: {}", error->message);
    if (error) g_error_free(error);
    auto& state = *batch->state;
    if (batch->offer == state.offer) {
        if (channel_taken)
            state.channel_taken = true;
        else
            state.channel.reset();  // nothing was sent over it: no batch waits for it
    }
    if (unhandled) {
        // The web process has no module that takes batches: this and
        // every later batch go as scripts.
        if (state.by_message)
            log::warn(log_target, "the web process has no page delivery module: events go to the page as scripts");
        state.by_message = false;
        deliver_as_script(view, batch->document_token, text_of(batch->text), std::move(batch->done));
    } else if (batch->done) {
        // A batch the web process did not answer (it ended) may have run.
        batch->done(error ? true : taken != FALSE);
    }
    g_bytes_unref(batch->text);
}

}  // namespace

void load_page_extension(std::string_view bridge_token) {
    auto dir = platform::executable_dir();
    if (!dir) {
        log::warn(log_target, "page delivery module not loaded: {}", dir.error().message());
        return;
    }
    const auto folder = *dir / page_message::folder;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(folder / page_message::file_name, ec)) {
        log::warn(log_target, "page delivery module not found in {}: events go to the page as scripts",
                  folder.string());
        return;
    }
    auto* context = webkit_web_context_get_default();
    webkit_web_context_set_web_extensions_directory(context, folder.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(
        context, g_variant_new_string(bridge::page_script(bridge_token).c_str()));
}

PageDelivery::PageDelivery(WebKitWebView* view) : m_state(std::make_shared<State>()) { m_state->view = view; }

// Batches on their way over the channel are done: their window is going.
PageDelivery::~PageDelivery() { m_state->channel.reset(); }

void PageDelivery::deliver(std::string text, const std::string& document_token, std::function<void(bool)> done) {
    auto& state = *m_state;
    if (!state.by_message) {
        deliver_as_script(state.view, document_token, text, std::move(done));
        return;
    }
    if (state.channel && state.channel_taken && state.channel->is_open()) {
        state.channel->send(text, std::move(done));
        return;
    }
    // This batch goes as a user message, with a new channel for the ones
    // after it. The old one, if any, has no batch on its way: a batch
    // leaves once the last one is done.
    state.channel.reset();
    state.channel_taken = false;
    ++state.offer;
    GUnixFDList* fds = nullptr;
    if (auto opened = PageChannel::open()) {
        state.channel = std::move(opened->channel);
        fds = g_unix_fd_list_new_from_array(&opened->peer, 1);  // takes the descriptor
    } else {
        log::debug(log_target, "batches for the page go as user messages: {}", opened.error().display());
    }
    GBytes* bytes = bytes_of(std::move(text));
    GVariant* parameters = g_variant_new("(s@ay)", document_token.c_str(),
                                         g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE));
    WebKitUserMessage* message = webkit_user_message_new_with_fd_list(page_message::batch_name, parameters, fds);
    if (fds) g_object_unref(fds);
    auto* batch = new InFlight{m_state, state.offer, document_token, bytes, std::move(done)};  // taken back by answered
    webkit_web_view_send_message_to_page(state.view, message, nullptr, answered, batch);
}

void PageDelivery::document_committed() {
    // The channel of the document before stays open until the next batch:
    // one on its way over it is still answered.
    ++m_state->offer;
    m_state->channel_taken = false;
}

}  // namespace tarnwick::host::gtk
