#pragma once

// The relay of the plug-in's key actions to the page.

#include "host/app_handle.hpp"
#include "stream_deck/payload.hpp"

namespace tarnwick::stream_deck {

// Maps the payload's action identifier to its action and emits the page
// event "streamdeck:event" with it to the window "main". Every outcome
// (unknown identifier, no window, failed emit, success) is logged to
// stream_deck::log_target; nothing is reported back. The payload is consumed
// and released before this returns, on every path. Thread-safe: takes no
// lock and returns once the event is handed to the window's thread.
void relay_event(const host::AppHandle& app, StreamDeckPayload payload);

}  // namespace tarnwick::stream_deck
