#pragma once

// Global shortcuts as the page writes them ("CommandOrControl+Shift+K",
// "Alt+F5", "Super+Space"): any number of modifiers and exactly one key,
// joined by "+", names matched without regard to case.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace tarnwick::host::builtins {

enum Modifier : std::uint8_t {
    shift = 1,
    control = 2,
    alt = 4,
    super = 8,
};

struct Shortcut {
    std::uint8_t modifiers = 0;  // Modifier bits
    // The key's canonical name: "A".."Z", "0".."9", "F1".."F24", a named
    // key ("Space", "Enter", "PageUp", "Up", "Plus", ...) or one punctuation
    // character ("=", "-", ",", ".", "/", ";", "'", "[", "]", "\\", "`").
    std::string key;

    // One spelling per shortcut ("Control+Shift+K"): two texts that name the
    // same keys give the same canonical text.
    [[nodiscard]] std::string canonical() const;
    bool operator==(const Shortcut&) const = default;
};

[[nodiscard]] Result<Shortcut> parse_shortcut(std::string_view text);

}  // namespace tarnwick::host::builtins
