#pragma once

// What a script hands the page: the host runs
// `window.__tarnwick_receive("<token>", "<batch>");`, the batch's JSON text
// written as a string literal (host/bridge/protocol.cpp). Shared by the
// Win32 host tests and the wine end-to-end tests, which read the scripts
// the fake runtime recorded.

#include "core/json.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::testing {

// The batch's JSON text, or nothing when the script is no such call.
[[nodiscard]] inline std::optional<std::string> batch_text(std::string_view script) {
    const auto start = script.find("\", \"");  // after the token
    if (start == std::string_view::npos || !script.ends_with(");")) return std::nullopt;
    boost::system::error_code ec;
    const auto literal = json::parse(script.substr(start + 3, script.size() - start - 3 - 2), ec);
    if (ec || !literal.is_string()) return std::nullopt;
    return std::string(literal.as_string());
}

}  // namespace tarnwick::testing
