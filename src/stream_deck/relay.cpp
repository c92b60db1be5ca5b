#include "stream_deck/relay.hpp"

#include "core/escape.hpp"
#include "core/log.hpp"
#include "stream_deck/actions.hpp"
#include "stream_deck/log_target.hpp"

#include <string>

namespace tarnwick::stream_deck {
namespace {

constexpr std::string_view main_window_label = "main";
constexpr std::string_view event_name = "streamdeck:event";

}  // namespace

void relay_event(const host::AppHandle& app, StreamDeckPayload payload, log::Throttle& emit_failures) {
    // The record is consumed here: only its identifier matters, and it (with
    // its settings) is released before this returns on every path.
    const StreamDeckPayload record = std::move(payload);

    const auto action = action_from_identifier(record.action);
    if (!action) {
        // The identifier comes from an HTTP request that any local process
        // can send: its control characters are escaped so that it cannot end
        // the log line and forge another, and a long one is cut; printable
        // text is written as received.
        if (log::enabled(log::Level::warn, log_target))
            log::warn(log_target, "Unknown StreamDeck action UUID: {}", escaped_bounded(record.action));
        return;
    }
    log::info(log_target, "StreamDeck event: {}", log_text(*action));

    const auto window = app.get_window(main_window_label);
    if (!window) {
        log::warn(log_target, "Main window not found");
        return;
    }
    if (auto sent = window->emit(event_name, to_json(StreamDeckEvent{*action})); !sent) {
        if (!log::enabled(log::Level::error, log_target)) return;
        if (const auto held_back = emit_failures.admit())
            log::error(log_target, "Failed to emit streamdeck event: {}{}", sent.error().display(),
                       log::held_back_note(*held_back));
    }
}

}  // namespace tarnwick::stream_deck
