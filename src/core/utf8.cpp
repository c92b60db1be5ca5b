/*
 * Both functions walk the text front to back, letting utf8_sequence_length judge the sequence at
 * the head of what remains.
 */
#include "core/utf8.hpp"

namespace tarnwick {

bool is_valid_utf8(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t n = utf8_sequence_length(bytes);
        if (n == 0) return false;
        bytes.remove_prefix(n);
    }
    return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const std::size_t n = utf8_sequence_length(bytes);
        if (n == 0) {
            // One byte is dropped per replacement, so E2 82 followed by "A" yields two U+FFFD and
            // then "A".
            out += "\xEF\xBF\xBD";
            bytes.remove_prefix(1);
        } else {
            out.append(bytes.substr(0, n));
            bytes.remove_prefix(n);
        }
    }
    return out;
}

}  // namespace tarnwick
