#pragma once

// How readers name a JSON value they did not expect, in their error texts:
// integer `5`, floating point `1.0`, boolean `true`, string "x",
// unit value, sequence, map. A string is shown quoted and escaped, and cut
// after its first echo_limit bytes (core/escape.hpp) so that a long value
// sent by anyone is not repeated in full. The strict reader (core/strict_json.hpp) and
// the page commands both describe values through these.

#include "core/json.hpp"

#include <string>
#include <string_view>

namespace tarnwick {

// A float with the shortest digits that read back the same, in plain
// notation and always with a decimal point (1.0, 0.5, 0.00000025,
// 1000000000000000000000.0).
[[nodiscard]] std::string format_float(double value);
[[nodiscard]] std::string describe_json_value(const json::value& value);
// "invalid type: {found}, expected {expected}"
[[nodiscard]] std::string invalid_type(const json::value& found, std::string_view expected);

}  // namespace tarnwick
