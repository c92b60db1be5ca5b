/*
 * Turns a POSIX locale name into a language tag by text edits alone, without checking that the
 * language exists.
 */
#include "host/builtins/os_facts.hpp"

#include <algorithm>

namespace tarnwick::host::builtins {

std::optional<std::string> locale_from_posix(std::string_view value) {
    value = value.substr(0, value.find_first_of(".@"));
    // Tested after the cut, so "C.UTF-8" also counts as "C".
    if (value.empty() || value == "C" || value == "POSIX") return std::nullopt;
    std::string tag(value);
    std::ranges::replace(tag, '_', '-');
    return tag;
}

}  // namespace tarnwick::host::builtins
