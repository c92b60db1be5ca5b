#pragma once

// The desktop operations behind the built-in page services that need the
// operating system or the GUI toolkit: question boxes, global shortcuts,
// opening a link with the default handler, starting the program again, and
// the desktop's colour theme. One implementation per backend
// (host/gtk/builtins_desktop.cpp); tests use a recording fake.
//
// Thread contract: every method is called on the UI thread, and every
// callback runs on the UI thread. Dialog calls return at once; their callback
// runs when the user has answered.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "host/builtins/shortcut.hpp"
#include "host/window.hpp"

namespace tarnwick::host::builtins {

enum class DialogKind { info, warning, error };

struct DialogRequest {
    std::string title;
    std::string message;
    DialogKind kind = DialogKind::info;
};

enum class Theme { light, dark };

class Desktop {
public:
    virtual ~Desktop() = default;

    // A message box with one OK button, owned by parent (may be null);
    // done runs once the box is closed.
    virtual void message(const std::shared_ptr<Window>& parent, DialogRequest request, std::function<void()> done) = 0;
    // A Yes/No question box. Closing the box without choosing, or the box
    // going away with its parent, counts as No.
    virtual void ask(const std::shared_ptr<Window>& parent, DialogRequest request,
                     std::function<void(Answer)> done) = 0;

    // Hands an already validated link to the system's default handler.
    virtual Status open_link(const std::string& link) = 0;

    // Takes the shortcut system-wide; pressed runs on every press until
    // release_shortcut. Fails when the shortcut cannot be taken (another
    // program holds it, or the key does not exist on this keyboard).
    virtual Status grab_shortcut(const Shortcut& shortcut, std::function<void()> pressed) = 0;
    virtual Status release_shortcut(const Shortcut& shortcut) = 0;

    // Arranges for the program to start again with its arguments once this
    // process has ended; the caller then ends the process.
    virtual Status relaunch() = 0;

    // The desktop's colour theme; none when the desktop does not say.
    [[nodiscard]] virtual std::optional<Theme> theme() const = 0;
};

}  // namespace tarnwick::host::builtins
