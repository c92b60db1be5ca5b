#pragma once

// One running copy of the program per user and desktop, one implementation
// per OS (linux/single_instance.cpp, windows/single_instance.cpp).
//
// Windows: the named mutex "<identifier>-sim", created initially owned, marks
// the first copy, which keeps a hidden window of class "<identifier>-sic" and
// title "<identifier>-siw". A later copy finds that window and sends it a
// WM_COPYDATA message (handover_message.hpp), then ends. A copy that finds
// the mutex but no such window becomes the first copy: it keeps its handle
// of the mutex and opens the window.
// Linux: GLib's own uniqueness: an application with the identifier as its
// name on the session bus; a later copy sends its command line and working
// folder to the first one over the bus and waits for its answer.

#include "core/error.hpp"
#include "platform/launch.hpp"

#include <functional>
#include <memory>
#include <string>

namespace tarnwick::platform {

class SingleInstance {
public:
    enum class Claim {
        first,        // this copy runs; later copies hand over to it
        handed_over,  // another copy runs and has this copy's launch now: end with status 0
    };
    // Runs on the thread that called claim(), from its event loop (the GLib
    // main context it iterates, its Win32 message loop), once per later copy.
    using Handler = std::function<void(Launch)>;

    virtual ~SingleInstance() = default;

    // Call once, on the thread that runs the event loop, before any window
    // exists. An error means the program cannot be unique here (no session
    // bus, no mutex); the caller goes on as an ordinary copy. The first copy
    // keeps its claim until this object is destroyed.
    [[nodiscard]] virtual Result<Claim> claim(const Launch& self, Handler on_later_launch) = 0;
};

[[nodiscard]] std::unique_ptr<SingleInstance> native_single_instance(std::string identifier);

}  // namespace tarnwick::platform
