#pragma once

// The relay of the plug-in's key actions to the page.

#include "core/log_throttle.hpp"
#include "host/app_handle.hpp"
#include "stream_deck/payload.hpp"

namespace tarnwick::stream_deck {

// Maps the payload's action identifier to its action and emits the page
// event "streamdeck:event" with it to the window "main". Every outcome
// (unknown identifier, no window, failed emit, success) is logged to
// stream_deck::log_target; nothing is reported back. A failed emit is logged
// as emit_failures admits: when the window's queue is full every press of a
// flood fails the same way, and one line a second says so. The payload is
// consumed and released before this returns, on every path. Thread-safe:
// takes no lock of its own and returns once the event is handed to the
// window's thread.
void relay_event(const host::AppHandle& app, StreamDeckPayload payload, log::Throttle& emit_failures);

}  // namespace tarnwick::stream_deck
