#pragma once

// Reading the arguments of a page call (a JSON object keyed by argument name)
// and the members of a page message. Each value is taken by its exact key;
// other keys are ignored. The reader says what is wrong and leaves the
// wording to the caller: page commands and built-in services answer the page
// in texts of their own.

#include "core/json.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

struct ArgError {
    enum class Kind { missing, wrong_type };
    Kind kind;
    // The value met, for wrong_type: it points into the object read and is
    // valid as long as that is.
    const json::value* found = nullptr;
};

template <class T>
using ArgResult = std::expected<T, ArgError>;

// The value stored under key, or null.
[[nodiscard]] const json::value* find_arg(const json::object& args, std::string_view key);

// A string; missing when absent, of the wrong type otherwise (null included).
[[nodiscard]] ArgResult<std::string> string_arg(const json::object& args, std::string_view key);
// A string that may be left out: absent and null both give none.
[[nodiscard]] ArgResult<std::optional<std::string>> optional_string_arg(const json::object& args, std::string_view key);
// An integer that fits an int and may be left out: absent and null both give
// none; a fraction, a value out of range or another type is of the wrong type.
[[nodiscard]] ArgResult<std::optional<int>> optional_int_arg(const json::object& args, std::string_view key);
// An array of strings; found is the array, or the first item that is not a
// string.
[[nodiscard]] ArgResult<std::vector<std::string>> string_list_arg(const json::object& args, std::string_view key);
// An object, copied.
[[nodiscard]] ArgResult<json::object> object_arg(const json::object& args, std::string_view key);

}  // namespace tarnwick
