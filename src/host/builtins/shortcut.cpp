/*
 * Turns shortcut text into a Shortcut and back into one fixed spelling. parse_shortcut cuts the
 * text at each plus sign, looks up every piece first as a modifier and then through key_name, and
 * stops at the first piece that does not fit. Since key_name already returns canonical names,
 * canonical only has to put the modifiers in front.
 */
#include "host/builtins/shortcut.hpp"

#include "core/ascii.hpp"

#include <algorithm>
#include <array>
#include <ranges>
#include <utility>
#include <vector>

namespace tarnwick::host::builtins {
namespace {

// Control stands in for Command: the program runs where Control is the
// primary modifier.
constexpr std::array<std::pair<std::string_view, Modifier>, 14> modifier_names{{
    {"shift", shift},
    {"control", control},
    {"ctrl", control},
    {"commandorcontrol", control},
    {"commandorctrl", control},
    {"cmdorctrl", control},
    {"cmdorcontrol", control},
    {"command", super},
    {"cmd", super},
    {"super", super},
    {"meta", super},
    {"alt", alt},
    {"option", alt},
    {"altgr", alt},
}};

// Aliases must be in lower case, because key_name lowers the token before comparing. The array's
// length is written out, so a new row has to raise it.
constexpr std::array<std::pair<std::string_view, std::string_view>, 21> named_keys{{
    {"space", "Space"},
    {"enter", "Enter"},
    {"return", "Enter"},
    {"tab", "Tab"},
    {"escape", "Escape"},
    {"esc", "Escape"},
    {"backspace", "Backspace"},
    {"delete", "Delete"},
    {"insert", "Insert"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "PageUp"},
    {"pagedown", "PageDown"},
    {"up", "Up"},
    {"down", "Down"},
    {"left", "Left"},
    {"right", "Right"},
    {"plus", "Plus"},
    {"printscreen", "PrintScreen"},
    {"capslock", "CapsLock"},
    {"numlock", "NumLock"},
}};

// The plus sign is absent because it separates the pieces; that key is written "Plus" or as a
// second plus at the end.
constexpr std::string_view punctuation = "=-,./;'[]\\`";

// The canonical key name, or empty when the token names no key.
std::string key_name(std::string_view token) {
    if (token.size() == 1) {
        const char c = token[0];
        if (ascii::is_alpha(c)) return std::string(1, ascii::to_upper(c));
        if (ascii::is_digit(c) || punctuation.find(token[0]) != std::string_view::npos) return std::string(token);
        return {};
    }
    const std::string name = ascii::to_lower(token);
    for (const auto& [alias, canonical] : named_keys)
        if (name == alias) return std::string(canonical);
    // At most two digits reach stoi, so it cannot overflow. "f05" becomes "F5", while "F0" and
    // "F25" name no key.
    if (name.size() <= 3 && name[0] == 'f' && ascii::is_digits(std::string_view(name).substr(1))) {
        int n = std::stoi(name.substr(1));
        if (n >= 1 && n <= 24) return "F" + std::to_string(n);
    }
    return {};
}

}  // namespace

// The order is fixed here, not taken from the text: "shift+ctrl+k" has bits 1 and 2 set and gives
// "Control+Shift+K".
std::string Shortcut::canonical() const {
    std::string out;
    if (modifiers & control) out += "Control+";
    if (modifiers & alt) out += "Alt+";
    if (modifiers & shift) out += "Shift+";
    if (modifiers & super) out += "Super+";
    return out + key;
}

Result<Shortcut> parse_shortcut(std::string_view text) {
    auto invalid = [&](std::string reason) {
        return fail("invalid shortcut `" + std::string(text) + "`: " + std::move(reason));
    };
    std::vector<std::string_view> tokens;
    std::string_view rest = text;
    // "Control++": the key is the plus sign itself.
    const bool plus_key = rest.size() > 2 && rest.ends_with("++");
    // "Control++" leaves "Control", and "Plus" is added after the split. A bare "++" is too short
    // for this and fails on an empty key name.
    if (plus_key) rest.remove_suffix(2);
    // Empty text yields no pieces and ends as "no key"; "Ctrl++K" yields an empty middle piece and
    // is refused.
    for (auto part : std::views::split(rest, '+')) {
        std::string_view token(part.begin(), part.end());
        while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
        while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
        tokens.push_back(token);
    }
    if (plus_key) tokens.emplace_back("Plus");

    Shortcut shortcut;
    for (std::string_view token : tokens) {
        if (token.empty()) return invalid("empty key name");
        const std::string name = ascii::to_lower(token);
        auto modifier = std::ranges::find_if(modifier_names, [&](const auto& m) { return m.first == name; });
        if (modifier != modifier_names.end()) {
            // Modifiers must come first, so "K+Ctrl" is refused.
            if (!shortcut.key.empty()) return invalid("a modifier follows the key");
            // Naming a modifier twice changes nothing, as the same bit is set again.
            shortcut.modifiers |= modifier->second;
            continue;
        }
        std::string key = key_name(token);
        if (key.empty()) return invalid("unknown key `" + std::string(token) + "`");
        if (!shortcut.key.empty()) return invalid("more than one key");
        shortcut.key = std::move(key);
    }
    if (shortcut.key.empty()) return invalid("no key");
    return shortcut;
}

}  // namespace tarnwick::host::builtins
