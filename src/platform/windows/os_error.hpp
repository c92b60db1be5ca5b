#pragma once

// The last Windows error as the error value of this folder's results, and
// the owner of a kernel handle, for the Windows services that call Win32
// directly.

#include <windows.h>

#include <expected>
#include <memory>
#include <system_error>
#include <type_traits>

namespace tarnwick::platform {

[[nodiscard]] inline std::error_code win_error(DWORD code) { return {static_cast<int>(code), std::system_category()}; }
[[nodiscard]] inline std::unexpected<std::error_code> fail_last() {
    return std::unexpected(win_error(::GetLastError()));
}

struct HandleCloser {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

}  // namespace tarnwick::platform
