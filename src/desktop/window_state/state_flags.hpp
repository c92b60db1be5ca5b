#pragma once

// Which aspects of a window are remembered and restored.

#include "core/error.hpp"

#include <cstdint>

namespace tarnwick::desktop::window_state {

class StateFlags {
public:
    static constexpr std::uint32_t size = 1;
    static constexpr std::uint32_t position = 2;
    static constexpr std::uint32_t maximized = 4;
    static constexpr std::uint32_t visible = 8;
    static constexpr std::uint32_t decorations = 16;
    static constexpr std::uint32_t fullscreen = 32;
    static constexpr std::uint32_t all_bits = 63;

    // All six aspects: what the program registers.
    [[nodiscard]] static constexpr StateFlags all() { return StateFlags(all_bits); }
    // A value with any bit outside the six is refused with "Invalid state
    // flags bits: " and the value.
    [[nodiscard]] static Result<StateFlags> from_bits(std::uint32_t bits);

    [[nodiscard]] constexpr bool has(std::uint32_t flag) const { return (m_bits & flag) != 0; }
    [[nodiscard]] constexpr std::uint32_t bits() const { return m_bits; }

private:
    constexpr explicit StateFlags(std::uint32_t bits) : m_bits(bits) {}
    std::uint32_t m_bits;
};

}  // namespace tarnwick::desktop::window_state
