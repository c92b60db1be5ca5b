#pragma once

// Where the window-state facility keeps its file. The facility owns this
// interface; tests hand it a storage that fails on purpose.

#include "core/error.hpp"
#include "platform/file_system.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::desktop::window_state {

class StateStorage {
public:
    virtual ~StateStorage() = default;
    // The stored bytes; nothing when nothing is stored yet.
    [[nodiscard]] virtual Result<std::optional<std::string>> load() = 0;
    // Replaces what is stored with bytes, all or nothing.
    [[nodiscard]] virtual Status save(std::string_view bytes) = 0;
};

// The per-user folder that the identifier's folder goes into
// (platform::state_dir in the program).
using BaseFolder = std::function<platform::OsResult<std::filesystem::path>()>;

// The file ".window-state" in base/identifier: read with a bound on its
// size, written atomically (platform/atomic_file.hpp) after the folder is
// created. A base folder that cannot be found is an error on both ways.
[[nodiscard]] std::unique_ptr<StateStorage> file_state_storage(BaseFolder base, std::string identifier);

}  // namespace tarnwick::desktop::window_state
