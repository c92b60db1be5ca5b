#pragma once

// Starting the program when the user logs in, one implementation per OS
// (linux/autostart.cpp, windows/autostart.cpp).
//
// Windows: the current user's registry. The value named after the product
// under SOFTWARE\Microsoft\Windows\CurrentVersion\Run holds the quoted
// program path, a space and the launch arguments; the value of the same name
// under ...\Explorer\StartupApproved\Run is the system start-up manager's
// switch (12 bytes; 02 then zeros is "enabled").
// Linux: the XDG autostart entry $XDG_CONFIG_HOME/autostart/<identifier>.desktop.
// Desktops switch such an entry off with Hidden=true or
// X-GNOME-Autostart-enabled=false, the counterpart of StartupApproved.
//
// Errors carry the system's own message text. Methods may be called from any
// thread, one at a time.

#include "core/error.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick::platform {

struct AutostartEntry {
    std::string name;               // the product name: the registry value's name, the desktop entry's Name
    std::string identifier;         // Linux: the desktop file is <identifier>.desktop
    std::filesystem::path program;  // the program to start, absolute
    std::vector<std::string> args;  // launch arguments
};

class Autostart {
public:
    virtual ~Autostart() = default;
    // Writes the entry (both registry values; the desktop file, replacing
    // one the user may have switched off). Windows: a missing StartupApproved
    // key is no error.
    [[nodiscard]] virtual Status enable() = 0;
    // Removes the entry (Windows: the Run value only; StartupApproved stays).
    // An entry that is not there is no error.
    [[nodiscard]] virtual Status disable() = 0;
    // Whether the entry will start the program at the next login. Windows:
    // the Run value reads as a string, and the StartupApproved value is
    // absent, shorter than 8 bytes, or ends in eight zero bytes. Linux: the
    // file exists and is not switched off. An entry that cannot be read is
    // not enabled.
    [[nodiscard]] virtual bool is_enabled() const = 0;
};

// Windows: the registry of the current user. Linux: the entry in
// platform::autostart_dir(), looked up at each call.
[[nodiscard]] std::unique_ptr<Autostart> native_autostart(AutostartEntry entry);

}  // namespace tarnwick::platform
