#pragma once

// The Stream Deck service object: relays the plug-in's key actions to the
// page and installs the plug-in folder. It has no fields and no state, so one
// value may be used from any thread without a lock. The work itself lives in
// relay.hpp and installer.hpp; this is the face the server and the set-up
// step see.

#include "core/error.hpp"
#include "core/log_throttle.hpp"
#include "host/app_handle.hpp"
#include "stream_deck/payload.hpp"

namespace tarnwick::platform {
class FileSystem;
}

namespace tarnwick::stream_deck {

class StreamDeck {
public:
    // Maps the payload's action to a page event "streamdeck:event" on the
    // window "main". Every outcome is logged, a failed emit as emit_failures
    // admits (the throttle is the caller's, shared by every worker); nothing
    // is reported back. Runs on an HTTP worker thread; returns once the
    // event is handed over.
    void handle_event(const host::AppHandle& app, StreamDeckPayload payload, log::Throttle& emit_failures) const;

    // Copies the shipped plug-in folder into the Stream Deck software's
    // plug-ins folder, replacing an older copy; does nothing when the
    // software is not installed. Runs on the UI thread in the set-up step.
    [[nodiscard]] Status initialize_plugin(const host::AppHandle& app, const platform::FileSystem& fs) const;
};

}  // namespace tarnwick::stream_deck
