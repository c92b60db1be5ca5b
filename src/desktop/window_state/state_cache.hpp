#pragma once

// Every window's record for the whole run, behind one lock. The window
// handlers (UI thread), the page commands and the save at exit each hold the
// lock only for their own update, or for the write of the file.

#include "desktop/window_state/window_state.hpp"

#include <mutex>

namespace tarnwick::desktop::window_state {

class StateCache {
public:
    // The records with the lock held for as long as this object lives.
    class Locked {
    public:
        explicit Locked(StateCache& cache) : m_lock(cache.m_mutex), m_states(cache.m_states) {}
        [[nodiscard]] StateMap& states() const { return m_states; }

    private:
        std::unique_lock<std::mutex> m_lock;
        StateMap& m_states;
    };

    StateCache() = default;
    explicit StateCache(StateMap states) : m_states(std::move(states)) {}

    [[nodiscard]] Locked lock() { return Locked(*this); }

private:
    std::mutex m_mutex;
    StateMap m_states;
};

}  // namespace tarnwick::desktop::window_state
