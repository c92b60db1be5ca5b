/*
 * Turns a number into StateFlags by masking: 5 passes as size plus maximized, 64 is refused.
 */
#include "desktop/window_state/state_flags.hpp"

#include <string>

namespace tarnwick::desktop::window_state {

Result<StateFlags> StateFlags::from_bits(std::uint32_t bits) {
    if ((bits & ~all_bits) != 0) return fail("Invalid state flags bits: " + std::to_string(bits));
    return StateFlags(bits);
}

}  // namespace tarnwick::desktop::window_state
