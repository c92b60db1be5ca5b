/*
 * Flattens a Launch into one string and parses it back; strings free of bars and zero bytes
 * survive the round trip unchanged.
 */
#include "platform/handover_message.hpp"

namespace tarnwick::platform {

std::string encode_handover(const Launch& launch) {
    std::string out = launch.cwd;
    for (const auto& arg : launch.args) out += "|" + arg;
    out += '\0';
    return out;
}

Launch decode_handover(std::string_view data) {
    if (auto end = data.find('\0'); end != std::string_view::npos) data = data.substr(0, end);
    Launch launch;
    std::size_t bar = data.find('|');
    // With no bar, npos makes this the whole text and the loop adds no arguments.
    launch.cwd = std::string(data.substr(0, bar));
    while (bar != std::string_view::npos) {
        const std::size_t start = bar + 1;
        bar = data.find('|', start);
        // Empty parts are kept: "d|a||" gives "a", "" and "".
        launch.args.emplace_back(data.substr(start, bar == std::string_view::npos ? bar : bar - start));
    }
    return launch;
}

}  // namespace tarnwick::platform
