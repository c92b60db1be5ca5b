#include "host/gtk/page_delivery.hpp"

#include "core/log.hpp"
#include "host/bridge/protocol.hpp"
#include "host/gtk/compat.hpp"
#include "host/gtk/page_extension/page_message.hpp"
#include "platform/executable_dir.hpp"

#include <filesystem>
#include <system_error>

namespace tarnwick::host::gtk {
namespace {

constexpr std::string_view log_target = "tarnwick::host::gtk";

// One batch on its way by message: what the answer needs, and what the
// script that replaces the message needs if nothing in the web process
// took it.
struct InFlight {
    WebKitWebView* view;
    std::string token;
    GBytes* text;
    std::function<void()> done;
    std::shared_ptr<bool> by_message;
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
void deliver_as_script(WebKitWebView* view, std::string_view token, std::string_view text, std::function<void()> done) {
    compat::evaluate_script(view, bridge::text_script(token, text), std::move(done));
}

void answered(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<InFlight> batch(static_cast<InFlight*>(data));
    GError* error = nullptr;
    WebKitUserMessage* answer = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (answer) g_object_unref(answer);
    const bool unhandled =
        error && g_error_matches(error, WEBKIT_USER_MESSAGE_ERROR, WEBKIT_USER_MESSAGE_UNHANDLED_MESSAGE);
    if (error && !unhandled) log::debug(log_target, "batch for the page not delivered: {}", error->message);
    if (error) g_error_free(error);
    if (unhandled) {
        // The web process has no module that takes batches: this and
        // every later batch go as scripts.
        if (*batch->by_message)
            log::warn(log_target, "the web process has no page delivery module: events go to the page as scripts");
        *batch->by_message = false;
        deliver_as_script(batch->view, batch->token, text_of(batch->text), std::move(batch->done));
    } else if (batch->done) {
        batch->done();
    }
    g_bytes_unref(batch->text);
}

}  // namespace

void load_page_extension() {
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
    webkit_web_context_set_web_extensions_directory(webkit_web_context_get_default(), folder.c_str());
}

PageDelivery::PageDelivery(WebKitWebView* view, std::string token) : m_view(view), m_token(std::move(token)) {}

void PageDelivery::deliver(std::string text, std::function<void()> done) {
    if (!*m_by_message) {
        deliver_as_script(m_view, m_token, text, std::move(done));
        return;
    }
    GBytes* bytes = bytes_of(std::move(text));
    GVariant* parameters =
        g_variant_new("(s@ay)", m_token.c_str(), g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE));
    WebKitUserMessage* message = webkit_user_message_new(page_message::batch_name, parameters);
    auto* batch = new InFlight{m_view, m_token, bytes, std::move(done), m_by_message};  // taken back by answered
    webkit_web_view_send_message_to_page(m_view, message, nullptr, answered, batch);
}

}  // namespace tarnwick::host::gtk
