#pragma once

// What the desktop operations of the native backends do alike: global
// shortcuts go to the backend's own keeper of system-wide keys, and the
// program starts again through the platform (relaunch_program). A backend
// derives its Desktop from NativeDesktop<Keys> and writes the rest.
//
// Keys: default-constructible, with
//   Status grab(const Shortcut&, std::function<void()> pressed);
//   Status release(const Shortcut&);
// called on the UI thread, as desktop.hpp says.

#include "host/builtins/desktop.hpp"
#include "host/builtins/relaunch.hpp"

#include <functional>
#include <utility>

namespace tarnwick::host::builtins {

template <class Keys>
class NativeDesktop : public Desktop {
public:
    Status grab_shortcut(const Shortcut& shortcut, std::function<void()> pressed) final {
        return m_keys.grab(shortcut, std::move(pressed));
    }
    Status release_shortcut(const Shortcut& shortcut) final { return m_keys.release(shortcut); }
    Status relaunch() final { return relaunch_program(); }

private:
    Keys m_keys;
};

}  // namespace tarnwick::host::builtins
