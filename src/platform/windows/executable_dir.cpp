#include "platform/executable_dir.hpp"

#include <windows.h>

#include <string>

namespace tarnwick::platform {

OsResult<std::filesystem::path> executable_path() {
    // The module name has no fixed upper length: grow the buffer until the
    // name fits (a truncated name fills the buffer exactly).
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return std::unexpected(std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

OsResult<std::filesystem::path> executable_dir() {
    auto program = executable_path();
    if (!program) return program;
    return program->parent_path();
}

}  // namespace tarnwick::platform
