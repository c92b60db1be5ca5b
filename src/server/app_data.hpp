#pragma once

// Request-handler data: the values one worker's handlers can reach, looked up
// by their type. Each worker builds its own set when the server starts and
// only reads it afterwards, so lookups need no lock.

#include <any>
#include <utility>
#include <vector>

namespace tarnwick::server {

class AppData {
public:
    // Registers a value; a later value of the same type does not replace the
    // first (lookups return the first one registered).
    template <class T>
    AppData& add(T value) {
        m_values.emplace_back(std::move(value));
        return *this;
    }

    // The registered value of type T, or null when there is none.
    template <class T>
    [[nodiscard]] const T* get() const {
        for (const auto& value : m_values)
            if (const T* found = std::any_cast<T>(&value)) return found;
        return nullptr;
    }

private:
    std::vector<std::any> m_values;  // in registration order
};

}  // namespace tarnwick::server
